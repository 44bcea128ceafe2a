#pragma once
// The app's own sign-in state (the user id and tag in the secure store), sign-in and sign-up
// on the backend's e-mail/password authentication, presence writes, and the signed-in User.
//
// The app's signed-in user is what the secure store holds, read afresh at every call; the
// backend session is a separate thing that writes, channels and uploads need. AuthService keeps
// no state besides the store handle, so any number of instances may exist.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QtGlobal>

#include "models/user.h"
#include "nelvik/backend/session.h"
#include "nelvik/core/task.h"

#include <QString>

#include <optional>

namespace nelvik::plugins {
class SecureStore;
}

namespace nelvik::app {

class AuthService {
public:
    // Secure-store keys.
    static constexpr const char* kUserTagKey = "user_tag";
    static constexpr const char* kUserIdKey = "user_id";
    static constexpr const char* kIsLoggedInKey = "is_logged_in";

    // Uses the platform's secure store, reached after the first frame (DeferredSecureStore);
    // `store` replaces it in tests.
    explicit AuthService(plugins::SecureStore* store = nullptr);

    Task<std::optional<QString>> getCurrentUserId();
    // True exactly when the stored flag is "true".
    Task<bool> isLoggedIn();
    // Stores tag, id and the flag (in that order), then writes "online".
    Task<void> saveUser(QString tag, QString userId);

    // Writes users.status for the stored id. Skipped silently without a stored id or without a
    // backend session; backend errors are logged and swallowed.
    Task<void> setUserStatus(QString status);
    Task<void> setUserOnline();
    Task<void> setUserOffline();

    // Offline write, backend sign-out (errors logged), then the three keys deleted.
    Task<void> logout();

    // Errors are logged and passed on unchanged.
    Task<backend::Session> signInWithEmail(QString email, QString password);
    Task<backend::Session> signUpWithEmail(QString email, QString password);
    // Sign-in; on failure one sign-up and one more sign-in. Every path without a session throws.
    Task<std::optional<backend::Session>> signInOrCreateAccount(QString email, QString password);

    // The signed-in User from its users row, or none (errors logged).
    Task<std::optional<User>> getCurrentUser();
    // True when a backend session exists or could be refreshed.
    Task<bool> restoreSession();
    Task<std::optional<backend::Session>> getSession();

private:
    plugins::SecureStore& store();
    plugins::SecureStore* _store;
};

} // namespace nelvik::app
