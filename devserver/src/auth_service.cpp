/*
 * Implements the e-mail and password accounts on top of the database tables auth_users,
 * auth_sessions, auth_refresh_tokens and auth_unconfirmed. Sign-up and createAccount add users;
 * issueSession turns a user into a session row, a signed access token and a fresh refresh token;
 * refreshGrant rotates refresh tokens inside their session; logout deletes sessions with their
 * refresh tokens. authenticate closes the loop: a token is accepted only while its session and
 * user rows still exist, so deleting a session cuts off its access tokens before they expire.
 * Errors leave as ApiError in the auth form, or in the caller's form inside authenticate.
 */
#include "auth_service.h"

#include "api_error.h"
#include "database.h"
#include "time_text.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>

#include <openssl/rand.h>

namespace nelvik::devserver {

namespace {

// Whole seconds since the epoch, the unit of the JWT exp and iat claims and of the revoked column.
qint64 nowSeconds() { return QDateTime::currentSecsSinceEpoch(); }

// Builds a refresh token from 24 random bytes, written as unpadded base64url, which gives 32
// characters that need no escaping in JSON or URLs.
QString randomToken()
{
    QByteArray bytes(24, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), int(bytes.size()));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Refresh tokens are kept only as their digest, so a copy of the database opens no session.
QString tokenDigest(const QString& token)
{
    // The lowercase hex SHA-256 of the UTF-8 token, 64 characters; this digest is what the token
    // column holds and what lookups compare against.
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Appends "Z" to the text TimeText::present gives for a stored time, so the JSON answers carry
// times marked as UTC.
QString isoUtc(const QString& storedLocal)
{
    return TimeText::present(storedLocal) + QStringLiteral("Z");
}

} // namespace

// passwordCost goes to the hasher, and tokenTtlSeconds sets both the exp claim and expires_in; the
// reuse window and the confirmation switch are read by refreshGrant and signUp.
AuthService::AuthService(Database& db, QByteArray jwtSecret, const Options& options)
    : _db(db), _jwt(std::move(jwtSecret)), _hasher(options.passwordCost), _ttl(options.tokenTtlSeconds),
      _reuseSeconds(options.refreshReuseSeconds), _confirmEmail(options.confirmEmail)
{
    // Accounts waiting for their address to be confirmed; every other account is confirmed.
    _db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS auth_unconfirmed (user_id TEXT PRIMARY KEY, sent_at TEXT NOT NULL)"));
}

// Confirmation is stored by absence: only accounts with a row here are waiting. Accounts made
// while confirmation was off, or through createAccount alone, count as confirmed.
bool AuthService::isConfirmed(const QString& userId)
{
    return _db.query(QStringLiteral("SELECT 1 FROM auth_unconfirmed WHERE user_id = ?"), {userId}).isEmpty();
}

void AuthService::confirm(const QString& email)
{
    const auto rows = _db.query(QStringLiteral("SELECT id FROM auth_users WHERE email = ?"), {email.trimmed().toLower()});
    if (rows.isEmpty())
        throw ApiError::auth(404, QStringLiteral("user_not_found"), QStringLiteral("User not found"));
    // Removing the waiting row is all that confirming takes; for an account that is already
    // confirmed this deletes nothing and still succeeds.
    _db.query(QStringLiteral("DELETE FROM auth_unconfirmed WHERE user_id = ?"), {rows.first().value(0)});
}

void AuthService::validateCredentials(const QString& email, const QString& password, bool signUp,
                                      bool checkStrength)
{
    // Every caller passes an address that is already trimmed and lowercased, so whitespace alone
    // also fails here.
    if (email.isEmpty())
        throw ApiError::auth(400, QStringLiteral("validation_failed"), QStringLiteral("missing email or phone"));
    static const QRegularExpression shape(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    // The shape and strength checks apply to sign-up only; the password grant just needs a
    // non-empty address and lets the lookup reject the rest.
    if (signUp && !shape.match(email).hasMatch())
        throw ApiError::auth(400, QStringLiteral("validation_failed"),
                             QStringLiteral("Unable to validate email address: invalid format"));
    // The weak-password answer carries an extra weak_password object with the reasons, so it is
    // built by hand rather than with ApiError::auth.
    if (signUp && checkStrength && password.size() < 6)
        throw ApiError(422, QJsonObject{{"code", 422},
                                        {"error_code", "weak_password"},
                                        {"msg", "Password should be at least 6 characters."},
                                        {"weak_password", QJsonObject{{"reasons", QJsonArray{"length"}}}}});
}

QString AuthService::createAccount(const QString& rawEmail, const QString& password, const QJsonObject& metadata,
                                   bool checkStrength)
{
    // Stored addresses are always trimmed and lowercased, which is what makes the uniqueness check
    // and every later email lookup case-insensitive.
    const QString email = rawEmail.trimmed().toLower();
    // checkStrength false lets admin and seeding code create accounts with passwords shorter than
    // six characters.
    validateCredentials(email, password, true, checkStrength);
    // The uniqueness check runs as a separate query before the insert.
    if (!_db.query(QStringLiteral("SELECT 1 FROM auth_users WHERE email = ?"), {email}).isEmpty())
        throw ApiError::auth(422, QStringLiteral("user_already_exists"), QStringLiteral("User already registered"));
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Only the hasher's output is stored. The metadata becomes compact JSON text, which userJson
    // parses back into user_metadata.
    _db.query(QStringLiteral("INSERT INTO auth_users(id, email, password, metadata, created_at) VALUES(?,?,?,?,?)"),
              {id, email, _hasher.hash(password), QString::fromUtf8(QJsonDocument(metadata).toJson(QJsonDocument::Compact)),
               TimeText::nowLocal()});
    return id;
}

QJsonObject AuthService::userJson(const QString& userId)
{
    const auto rows = _db.query(QStringLiteral("SELECT id, email, metadata, created_at FROM auth_users WHERE id = ?"),
                                {userId});
    // 403 with this message because the usual caller is authenticate's user id taken from a
    // token's sub claim.
    if (rows.isEmpty())
        throw ApiError::auth(403, QStringLiteral("user_not_found"),
                             QStringLiteral("User from sub claim in JWT does not exist"));
    const QVariantList& r = rows.first();
    const QString id = r.value(0).toString();
    const QString email = r.value(1).toString();
    const QString created = isoUtc(r.value(3).toString());
    const bool confirmed = isConfirmed(id);
    // A confirmed account reports its creation time as the confirmation time, since no separate
    // confirmation time is stored.
    const QJsonValue confirmedAt = confirmed ? QJsonValue(created) : QJsonValue(QJsonValue::Null);
    const QJsonObject identity{{"identity_id", id},
                               {"id", id},
                               {"user_id", id},
                               {"identity_data", QJsonObject{{"email", email}, {"email_verified", confirmed}, {"sub", id}}},
                               {"provider", "email"},
                               {"created_at", created},
                               {"updated_at", created},
                               {"email", email}};
    QJsonObject user{{"id", id},
                     {"aud", "authenticated"},
                     {"role", "authenticated"},
                     {"email", email},
                     {"email_confirmed_at", confirmedAt},
                     {"phone", ""},
                     {"confirmed_at", confirmedAt},
                     {"app_metadata", QJsonObject{{"provider", "email"}, {"providers", QJsonArray{"email"}}}},
                     {"user_metadata", QJsonDocument::fromJson(r.value(2).toByteArray()).object()},
                     {"identities", QJsonArray{identity}},
                     {"created_at", created},
                     {"updated_at", created},
                     {"is_anonymous", false}};
    // last_sign_in_at is the current time whenever the user is rendered, not a stored sign-in
    // time; a waiting account gets confirmation_sent_at instead.
    if (confirmed)
        user.insert(QStringLiteral("last_sign_in_at"), TimeText::nowUtcIso());
    else
        user.insert(QStringLiteral("confirmation_sent_at"), created);
    return user;
}

QJsonObject AuthService::issueSession(const QString& userId, const QString& existingSession)
{
    // An empty id opens a new session (sign-up, password grant); refreshGrant passes the existing
    // one so rotation stays inside its session.
    QString sessionId = existingSession;
    if (sessionId.isEmpty()) {
        sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        _db.query(QStringLiteral("INSERT INTO auth_sessions(id, user_id, created_at) VALUES(?,?,?)"),
                  {sessionId, userId, TimeText::nowLocal()});
    }
    const QJsonObject user = userJson(userId);
    // With the default ttl of 3600 and now = 1000, exp and expires_at are 4600 and expires_in is
    // 3600.
    const qint64 now = nowSeconds();
    const QJsonObject claims{{"iss", "nelvik-devserver/auth/v1"}, {"sub", userId},
                             {"aud", "authenticated"}, {"exp", now + _ttl},
                             {"iat", now}, {"email", user.value("email")},
                             {"role", "authenticated"}, {"session_id", sessionId},
                             {"aal", "aal1"}, {"is_anonymous", false}};
    // Each call adds another refresh token row for the session; the plain token goes only to the
    // client, the table keeps its digest.
    const QString refresh = randomToken();
    _db.query(QStringLiteral("INSERT INTO auth_refresh_tokens(token, session_id) VALUES(?, ?)"),
              {tokenDigest(refresh), sessionId});
    return QJsonObject{{"access_token", _jwt.sign(claims)}, {"token_type", "bearer"},
                       {"expires_in", _ttl},                 {"expires_at", now + _ttl},
                       {"refresh_token", refresh},           {"user", user}};
}

QJsonObject AuthService::signUp(const QJsonObject& body)
{
    const QString email = body.value(QStringLiteral("email")).toString();
    const QString password = body.value(QStringLiteral("password")).toString();
    // Without confirmation a sign-up signs the user in at once, and a taken address fails in
    // createAccount with user_already_exists.
    if (!_confirmEmail)
        return issueSession(createAccount(email, password, body.value(QStringLiteral("data")).toObject()), {});

    // With confirmation the answer never tells whether the address was free: a confirmed
    // account gets a stand-in user without identities, a waiting one its own user again.
    validateCredentials(email.trimmed().toLower(), password, true);
    // Same normalisation as createAccount, so the lookup matches however the client cased the
    // address.
    const auto existing = _db.query(QStringLiteral("SELECT id FROM auth_users WHERE email = ?"), {email.trimmed().toLower()});
    if (!existing.isEmpty()) {
        const QString id = existing.first().value(0).toString();
        if (!isConfirmed(id))
            return userJson(id);
        QJsonObject standIn = userJson(id);
        standIn.insert(QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces));
        standIn.insert(QStringLiteral("identities"), QJsonArray{});
        standIn.remove(QStringLiteral("last_sign_in_at"));
        return standIn;
    }
    // A new account is created and then marked as waiting; the answer is the user alone, without
    // tokens.
    const QString id = createAccount(email, password, body.value(QStringLiteral("data")).toObject());
    _db.query(QStringLiteral("INSERT INTO auth_unconfirmed(user_id, sent_at) VALUES(?, ?)"), {id, TimeText::nowLocal()});
    return userJson(id);
}

QJsonObject AuthService::passwordGrant(const QJsonObject& body)
{
    const QString email = body.value(QStringLiteral("email")).toString().trimmed().toLower();
    const QString password = body.value(QStringLiteral("password")).toString();
    validateCredentials(email, password, false);
    const auto rows = _db.query(QStringLiteral("SELECT id, password FROM auth_users WHERE email = ?"), {email});
    // An unknown address and a wrong password get the same answer, so the grant does not reveal
    // which addresses exist.
    if (rows.isEmpty() || !PasswordHasher::verify(password, rows.first().value(1).toString()))
        throw ApiError::auth(400, QStringLiteral("invalid_credentials"), QStringLiteral("Invalid login credentials"));
    // Confirmation is checked only after the password matched, so only a caller who knows the
    // password learns that the account is waiting.
    if (!isConfirmed(rows.first().value(0).toString()))
        throw ApiError::auth(400, QStringLiteral("email_not_confirmed"), QStringLiteral("Email not confirmed"));
    return issueSession(rows.first().value(0).toString(), {});
}

QJsonObject AuthService::refreshGrant(const QJsonObject& body)
{
    const QString token = body.value(QStringLiteral("refresh_token")).toString();
    if (token.isEmpty())
        throw ApiError::auth(400, QStringLiteral("validation_failed"), QStringLiteral("refresh_token required"));
    // The LEFT JOIN keeps a token whose session row is gone; its null user_id then gives the
    // not-found answer below, so tokens of signed-out sessions never refresh.
    const auto rows = _db.query(QStringLiteral("SELECT t.session_id, t.revoked, s.user_id FROM auth_refresh_tokens t "
                                               "LEFT JOIN auth_sessions s ON s.id = t.session_id WHERE t.token = ?"),
                                {tokenDigest(token)});
    if (rows.isEmpty() || rows.first().value(2).isNull())
        throw ApiError::auth(400, QStringLiteral("refresh_token_not_found"),
                             QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
    const QString sessionId = rows.first().value(0).toString();
    // `revoked` holds when the token was rotated (epoch seconds; 0 while it is current).
    const qint64 revokedAt = rows.first().value(1).toLongLong();
    // With a reuse window of 10 and a rotation at 1000, a reuse at 1005 (5 < 10) still gets new
    // tokens, while one at 1010 (10 ≥ 10) revokes the whole session's family.
    if (revokedAt != 0 && nowSeconds() - revokedAt >= _reuseSeconds) {
        revokeFamily(sessionId);
        throw ApiError::auth(400, QStringLiteral("refresh_token_already_used"),
                             QStringLiteral("Invalid Refresh Token: Already Used"));
    }
    // Only the first use stamps the rotation time; a reuse inside the window leaves the stamp
    // alone, so the window never moves forward.
    if (revokedAt == 0)
        _db.query(QStringLiteral("UPDATE auth_refresh_tokens SET revoked = ? WHERE token = ?"),
                  {nowSeconds(), tokenDigest(token)});
    return issueSession(rows.first().value(2).toString(), sessionId);
}

// A rotated token used late may be a stolen copy: no token of its session refreshes again.
// The session's access tokens stay valid until they expire.
void AuthService::revokeFamily(const QString& sessionId)
{
    // Storing 1 as the rotation time puts it at the start of the epoch, so every later use of
    // these tokens falls outside any reuse window and is refused.
    _db.query(QStringLiteral("UPDATE auth_refresh_tokens SET revoked = 1 WHERE session_id = ?"), {sessionId});
}

void AuthService::logout(const Caller& caller, const QString& scope)
{
    // Anonymous and service callers have no session to end.
    if (caller.role != Caller::Role::User)
        throw ApiError::auth(401, QStringLiteral("no_authorization"),
                             QStringLiteral("This endpoint requires a valid Bearer token"));
    QString where;
    QVariantList params;
    // "local" ends the caller's session and "others" all the user's other sessions; any other
    // scope, including none, ends every session of the user.
    if (scope == QLatin1String("local")) {
        where = QStringLiteral("id = ?");
        params << caller.sessionId;
    } else if (scope == QLatin1String("others")) {
        where = QStringLiteral("user_id = ? AND id <> ?");
        params << caller.authUserId << caller.sessionId;
    } else {
        where = QStringLiteral("user_id = ?");
        params << caller.authUserId;
    }
    // Refresh tokens go first because the subquery finds them through the session rows that the
    // next statement deletes; the same where text and parameters fit both statements.
    _db.query(QStringLiteral("DELETE FROM auth_refresh_tokens WHERE session_id IN (SELECT id FROM auth_sessions WHERE %1)")
                  .arg(where), params);
    // Once the session row is gone, authenticate refuses the session's access tokens even before
    // they expire.
    _db.query(QStringLiteral("DELETE FROM auth_sessions WHERE %1").arg(where), params);
}

QJsonObject AuthService::user(const Caller& caller)
{
    if (caller.role != Caller::Role::User)
        throw ApiError::auth(401, QStringLiteral("no_authorization"),
                             QStringLiteral("This endpoint requires a valid Bearer token"));
    return userJson(caller.authUserId);
}

Caller AuthService::authenticate(const QString& bearer, const QString& publishableKey, const QString& serviceKey,
                                 const QString& form)
{
    // Returned untouched, the default Caller stands for a signed-out client using the publishable
    // key or no token at all.
    Caller caller;
    if (bearer.isEmpty() || bearer == publishableKey)
        return caller;
    if (bearer == serviceKey) {
        caller.role = Caller::Role::Service;
        return caller;
    }
    // The same failure is worded for the interface that asked: 403 with the auth code for "auth",
    // 400 invalid_jwt for "storage", and 401 with the REST code otherwise.
    auto refuse = [&](const QString& message, const QString& restCode, const QString& authCode) {
        if (form == QLatin1String("auth"))
            return ApiError::auth(403, authCode, message);
        if (form == QLatin1String("storage"))
            return ApiError::storage(400, QStringLiteral("invalid_jwt"), message);
        return ApiError::rest(401, restCode, message);
    };
    JwtCodec::Failure failure = JwtCodec::Failure::None;
    const auto claims = _jwt.verify(bearer, nowSeconds(), &failure);
    if (!claims) {
        // Only an expired token is told apart; a bad signature, malformed token or any other
        // failure gets the invalid-signature answer.
        if (failure == JwtCodec::Failure::Expired)
            throw refuse(QStringLiteral("JWT expired"), QStringLiteral("PGRST303"), QStringLiteral("bad_jwt"));
        throw refuse(QStringLiteral("JWSError JWSInvalidSignature"), QStringLiteral("PGRST301"), QStringLiteral("bad_jwt"));
    }
    caller.sessionId = claims->value(QStringLiteral("session_id")).toString();
    caller.authUserId = claims->value(QStringLiteral("sub")).toString();
    // The session must still exist and belong to the sub user, which is how logout and deleted
    // users cut off tokens that are still signed and unexpired.
    const auto rows = _db.query(QStringLiteral("SELECT u.email FROM auth_sessions s JOIN auth_users u ON u.id = s.user_id "
                                               "WHERE s.id = ? AND u.id = ?"),
                                {caller.sessionId, caller.authUserId});
    if (rows.isEmpty())
        throw refuse(QStringLiteral("Session from session_id claim in JWT does not exist"), QStringLiteral("PGRST301"),
                     QStringLiteral("session_not_found"));
    caller.email = rows.first().value(0).toString();
    caller.role = Caller::Role::User;
    return caller;
}

QString AuthService::expiredToken(const QString& email)
{
    const auto rows = _db.query(QStringLiteral("SELECT id FROM auth_users WHERE email = ?"), {email.trimmed().toLower()});
    if (rows.isEmpty())
        throw ApiError::auth(404, QStringLiteral("user_not_found"), QStringLiteral("User not found"));
    const QString userId = rows.first().value(0).toString();
    // A fresh session, so the token fails only on its exp and not on a missing session.
    const QString sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    _db.query(QStringLiteral("INSERT INTO auth_sessions(id, user_id, created_at) VALUES(?,?,?)"),
              {sessionId, userId, TimeText::nowLocal()});
    // With a ttl of 3600 and now = 10000, exp is 9940 and iat 6340: a correctly signed token that
    // expired a minute ago.
    const qint64 past = nowSeconds() - 60;
    return _jwt.sign(QJsonObject{{"sub", userId}, {"aud", "authenticated"}, {"exp", past}, {"iat", past - _ttl},
                                 {"email", email.trimmed().toLower()}, {"role", "authenticated"},
                                 {"session_id", sessionId}});
}

} // namespace nelvik::devserver
