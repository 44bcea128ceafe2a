#pragma once
// HS256 JSON Web Tokens.

#include <QByteArray>
#include <QHash>
#include <QJsonObject>

#include <optional>

namespace nelvik::devserver {

class JwtCodec {
public:
    explicit JwtCodec(QByteArray secret);
    QString sign(const QJsonObject& claims) const;
    // The claims when the signature checks and the token has not expired at `nowSeconds`.
    enum class Failure { None, Malformed, BadSignature, Expired };
    std::optional<QJsonObject> verify(const QString& token, qint64 nowSeconds, Failure* failure = nullptr) const;

private:
    QByteArray _secret;
    // Tokens whose signature already checked, with their claims (a client sends the same
    // token with every request until it refreshes).
    mutable QHash<QString, QJsonObject> _verified;
};

} // namespace nelvik::devserver
