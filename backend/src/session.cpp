/*
 * Converts a Session to and from a JSON object; fromJson reads the same keys toJson writes, gives
 * no session unless both tokens are present, and works out a missing expiry time from the caller's
 * clock.
 */
#include "nelvik/backend/session.h"

namespace nelvik::backend {

QJsonObject Session::toJson() const
{
    return QJsonObject{
        {QStringLiteral("access_token"), accessToken},
        {QStringLiteral("token_type"), tokenType},
        {QStringLiteral("expires_in"), static_cast<double>(expiresIn)},
        {QStringLiteral("expires_at"), static_cast<double>(expiresAt)},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("user"), user},
    };
}

std::optional<Session> Session::fromJson(const QJsonObject& json, std::int64_t nowSeconds)
{
    Session s;
    s.accessToken = json.value(QStringLiteral("access_token")).toString();
    s.refreshToken = json.value(QStringLiteral("refresh_token")).toString();
    if (s.accessToken.isEmpty() || s.refreshToken.isEmpty())
        return std::nullopt;
    const QString type = json.value(QStringLiteral("token_type")).toString();
    if (!type.isEmpty())
        s.tokenType = type;
    s.expiresIn = static_cast<std::int64_t>(json.value(QStringLiteral("expires_in")).toDouble());
    const QJsonValue at = json.value(QStringLiteral("expires_at"));
    // Without a numeric expires_at, the expiry is counted from nowSeconds: expires_in 3600 at now
    // 1000 gives 4600, and a missing expires_in counts as 0.
    s.expiresAt = at.isDouble() ? static_cast<std::int64_t>(at.toDouble()) : nowSeconds + s.expiresIn;
    s.user = json.value(QStringLiteral("user")).toObject();
    return s;
}

} // namespace nelvik::backend
