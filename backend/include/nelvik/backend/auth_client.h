#pragma once
// E-mail and password authentication with a persisted, automatically refreshed session.
//
// The session is kept in the secure store under "sb-" + the first label of the backend's
// host name + "-auth-token" (the official client's key and JSON shape). A stored session is
// loaded when the client starts (getSession() waits for that), refreshed ahead of its expiry
// while auto refresh is on, and removed on sign-out or when the server refuses its refresh
// token. Requests made while the access token has expired refresh it first.

#include "nelvik/backend/session.h"
#include "nelvik/core/task.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>

namespace nelvik::plugins {
class SecureStore;
}

namespace nelvik::backend {

class BackendClient;

enum class AuthChangeEvent { InitialSession, SignedIn, SignedOut, TokenRefreshed };

class AuthClient : public QObject {
    Q_OBJECT
public:
    ~AuthClient() override;

    // Creates an account. Returns the session when the server signs the new user in at once
    // (no e-mail confirmation), none otherwise. Throws BackendError (e.g. "User already registered").
    Task<std::optional<Session>> signUp(QString email, QString password);
    // Signs in; the session becomes current and is persisted. Throws BackendError on refusal.
    Task<Session> signInWithPassword(QString email, QString password);
    // Ends the session on the server and removes it locally. The local session is removed even
    // when the server cannot be reached; that failure is still thrown afterwards.
    Task<void> signOut();
    // Exchanges the refresh token for a new session. Throws BackendError when there is no
    // session to refresh ("Auth session missing!") or the server refuses it (then signed out).
    Task<Session> refreshSession();

    // The session held now (synchronous; none before the stored one has loaded, see getSession()).
    std::optional<Session> currentSession() const;
    // Waits for the stored session to load, refreshes it when its access token has expired
    // (or expires within a few seconds), and returns it; none when signed out or the refresh
    // failed.
    Task<std::optional<Session>> getSession();
    // The bearer token for a request: the session's access token (refreshed first when it is
    // about to expire), or none without a session.
    Task<std::optional<QString>> accessToken();

    // Key of the persisted session for the backend at `baseUrl`.
    static QString storageKey(const QUrl& baseUrl);
    QString storageKey() const;

    // Options as given at initialisation. The sign-in flow (PKCE) and the detection of a
    // session in incoming links only matter for link-based flows (magic links, OAuth), which
    // this client does not offer: password sign-in and sign-up return the session directly.
    bool pkceFlow() const;
    bool autoRefresh() const;
    bool detectSessionInUrl() const;

    // Starts or stops the timer that refreshes ahead of expiry (on by default with autoRefresh).
    void startAutoRefresh();
    void stopAutoRefresh();

signals:
    // Every change of the session; `session` is empty after SignedOut.
    void authStateChanged(nelvik::backend::AuthChangeEvent event, std::optional<nelvik::backend::Session> session);

private:
    friend class BackendClient;
    struct Private;
    explicit AuthClient(BackendClient* client);
    void start();
    Task<void> waitLoaded();
    Task<void> setSession(Session session, AuthChangeEvent event);
    Task<void> clearSession();
    Task<Session> refreshWith(QString refreshToken);
    void scheduleRefresh();
    void armRefreshTimer(int ms);
    std::unique_ptr<Private> d;
};

} // namespace nelvik::backend

Q_DECLARE_METATYPE(nelvik::backend::Session)
