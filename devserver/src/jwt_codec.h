#pragma once
// HS256 JSON Web Tokens.

#include <QByteArray>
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
};

} // namespace nelvik::devserver
