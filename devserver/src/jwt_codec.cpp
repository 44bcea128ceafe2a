/*
 * Signs and checks HS256 tokens. sign base64url-encodes the header and the claims, joins them with
 * dots and appends an HMAC-SHA256 of that text under the secret. verify splits the token into
 * three parts, recomputes the MAC over the first two parts exactly as sent, compares it in
 * constant time, then checks exp against the caller's clock. A token that passes is cached with
 * its claims, so when it comes again only its expiry is checked.
 */
#include "jwt_codec.h"

#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QStringList>

#include <openssl/crypto.h>

namespace nelvik::devserver {

namespace {

constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray encodePart(const QJsonObject& obj)
{
    return QJsonDocument(obj).toJson(QJsonDocument::Compact).toBase64(kBase64Url);
}

} // namespace

JwtCodec::JwtCodec(QByteArray secret) : _secret(std::move(secret)) {}

QString JwtCodec::sign(const QJsonObject& claims) const
{
    const QByteArray head = encodePart(QJsonObject{{"alg", "HS256"}, {"typ", "JWT"}});
    const QByteArray body = encodePart(claims);
    const QByteArray input = head + '.' + body;
    const QByteArray mac = QMessageAuthenticationCode::hash(input, _secret, QCryptographicHash::Sha256);
    return QString::fromLatin1(input + '.' + mac.toBase64(kBase64Url));
}

std::optional<QJsonObject> JwtCodec::verify(const QString& token, qint64 nowSeconds, Failure* failure) const
{
    auto fail = [&](Failure f) -> std::optional<QJsonObject> {
        if (failure)
            *failure = f;
        return std::nullopt;
    };
    // On a cache hit only expiry is checked. An expired token stays in the cache until the cache
    // is cleared.
    if (auto it = _verified.constFind(token); it != _verified.constEnd()) {
        // A missing exp reads as 0, so such a token counts as expired. The test is <=, so exp 1000
        // at nowSeconds 1000 already fails.
        if (qint64(it->value(QStringLiteral("exp")).toDouble()) <= nowSeconds)
            return fail(Failure::Expired);
        if (failure)
            *failure = Failure::None;
        return *it;
    }
    const QList<QByteArray> parts = token.toLatin1().split('.');
    if (parts.size() != 3)
        return fail(Failure::Malformed);
    // A header that does not name HS256 is rejected as Malformed before any MAC is computed.
    const auto header = QJsonDocument::fromJson(QByteArray::fromBase64(parts.at(0), kBase64Url));
    if (!header.isObject() || header.object().value(QStringLiteral("alg")).toString() != QLatin1String("HS256"))
        return fail(Failure::Malformed);
    const QByteArray mac =
        QMessageAuthenticationCode::hash(parts.at(0) + '.' + parts.at(1), _secret, QCryptographicHash::Sha256);
    const QByteArray given = QByteArray::fromBase64(parts.at(2), kBase64Url);
    // The length check comes first because CRYPTO_memcmp compares a fixed number of bytes. The
    // compare takes the same time wherever the bytes differ.
    if (given.size() != mac.size() || CRYPTO_memcmp(given.constData(), mac.constData(), size_t(mac.size())) != 0)
        return fail(Failure::BadSignature);
    // The claims are decoded only after the signature has matched.
    const auto claims = QJsonDocument::fromJson(QByteArray::fromBase64(parts.at(1), kBase64Url));
    if (!claims.isObject())
        return fail(Failure::Malformed);
    if (qint64(claims.object().value(QStringLiteral("exp")).toDouble()) <= nowSeconds)
        return fail(Failure::Expired);
    if (failure)
        *failure = Failure::None;
    // The cache is cleared all at once when it passes 10000 entries, which bounds its memory.
    if (_verified.size() > 10000)
        _verified.clear();
    _verified.insert(token, claims.object());
    return claims.object();
}

} // namespace nelvik::devserver
