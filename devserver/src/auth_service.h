#pragma once
// E-mail and password accounts under /auth/v1: sign-up, password and refresh-token grants,
// the current user, sign-out. Access tokens are HS256 JWTs bound to a session; signing out
// ends the session and its tokens.
//
// Refresh tokens rotate. A rotated token still works for a short reuse window (a client whose
// two refreshes raced, or that lost the answer); used later, it counts as stolen and every
// refresh token of its session is revoked. With e-mail confirmation on, a sign-up gives no
// session, and the password grant is refused until the admin side confirms the address.

#include "jwt_codec.h"
#include "password_hasher.h"
#include "row_change.h"

#include <QJsonObject>
#include <QString>

namespace nelvik::devserver {

class Database;

class AuthService {
public:
    struct Options {
        int passwordCost = 100000;
        int tokenTtlSeconds = 3600;
        int refreshReuseSeconds = 10;
        bool confirmEmail = false;
    };

    AuthService(Database& db, QByteArray jwtSecret, const Options& options);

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
    // Confirms the address of an account made while confirmation was on (the admin side).
    void confirm(const QString& email);

private:
    QJsonObject issueSession(const QString& userId, const QString& sessionId);
    QJsonObject userJson(const QString& userId);
    bool isConfirmed(const QString& userId);
    void revokeFamily(const QString& sessionId);
    static void validateCredentials(const QString& email, const QString& password, bool signUp, bool checkStrength = true);

    Database& _db;
    JwtCodec _jwt;
    PasswordHasher _hasher;
    int _ttl;
    int _reuseSeconds;
    bool _confirmEmail;
};

} // namespace nelvik::devserver
