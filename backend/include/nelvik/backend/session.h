#pragma once
// A backend session as the auth endpoint returns it and as it is persisted
// (the JSON shape is the official client's, so a stored session reads back either way).

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace nelvik::backend {

struct Session {
    QString accessToken;
    QString refreshToken;
    QString tokenType = QStringLiteral("bearer");
    std::int64_t expiresIn = 0; // seconds, as issued
    std::int64_t expiresAt = 0; // seconds since the Unix epoch
    QJsonObject user;           // the auth user (id, email, ...)

    QString userId() const { return user.value(QStringLiteral("id")).toString(); }
    QString userEmail() const { return user.value(QStringLiteral("email")).toString(); }

    // True when the access token expires within `marginSeconds` of `nowSeconds`.
    bool expiresWithin(std::int64_t nowSeconds, std::int64_t marginSeconds) const
    {
        return expiresAt - nowSeconds <= marginSeconds;
    }

    QJsonObject toJson() const;
    // Reads an auth answer or a stored session; none when it holds no access and refresh token.
    // A missing expires_at is computed from expires_in and `nowSeconds`.
    static std::optional<Session> fromJson(const QJsonObject& json, std::int64_t nowSeconds);
};

} // namespace nelvik::backend
