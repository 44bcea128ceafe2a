#pragma once
// E-mail and password accounts under /auth/v1: sign-up, password and refresh-token grants
// (refresh tokens rotate: each one works once), the current user, sign-out. Access tokens
// are HS256 JWTs bound to a session; signing out ends the session and its tokens.

#include "jwt_codec.h"
#include "password_hasher.h"
#include "row_change.h"

#include <QJsonObject>
#include <QString>

namespace nelvik::devserver {

class Database;

class AuthService {
public:
    AuthService(Database& db, QByteArray jwtSecret, int passwordCost, int tokenTtlSeconds);

    QJsonObject signUp(const QJsonObject& body);
    QJsonObject passwordGrant(const QJsonObject& body);
    QJsonObject refreshGrant(const QJsonObject& body);
    void logout(const Caller& caller, const QString& scope);
    QJsonObject user(const Caller& caller);

    // Makes an account directly (admin and seeding); throws like signUp.
    QString createAccount(const QString& email, const QString& password, const QJsonObject& metadata = {},
                          bool checkStrength = true);
    // The caller a bearer token stands for. `publishableKey` and `serviceKey` are accepted as
    // tokens too (the JS client sends the key itself when signed out). Throws ApiError in the
    // given form ("rest", "auth", "storage") for a bad or expired token.
    Caller authenticate(const QString& bearer, const QString& publishableKey, const QString& serviceKey,
                        const QString& form);
    // A token for the account that expired a minute ago (tests of refresh paths).
    QString expiredToken(const QString& email);

private:
    QJsonObject issueSession(const QString& userId, const QString& sessionId);
    QJsonObject userJson(const QString& userId);
    static void validateCredentials(const QString& email, const QString& password, bool signUp, bool checkStrength = true);

    Database& _db;
    JwtCodec _jwt;
    PasswordHasher _hasher;
    int _ttl;
};

} // namespace nelvik::devserver
