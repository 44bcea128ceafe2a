/*
 * Loads, holds, persists and refreshes the auth session. start() runs a detached coroutine that
 * reads the stored session, marks the client loaded and releases every caller parked in
 * waitLoaded(), which each public method awaits first. setSession() and clearSession() are the
 * only paths that change the session: they update memory and the refresh timer, write or remove
 * the stored copy, then emit authStateChanged. refreshWith() lets one refresh request run at a
 * time; callers that arrive meanwhile wait for it and share its result or exception. A QPointer is
 * checked after each suspension because the client may be destroyed while a request is in flight.
 */
#include "nelvik/backend/auth_client.h"

#include "http_transport.h"
#include "logging.h"
#include "nelvik/backend/backend_client.h"
#include "nelvik/core/clock.h"
#include "nelvik/engine/service_registry.h"
#include "nelvik/plugins/secure_store.h"
#include "waiters.h"

#include <QJsonDocument>
#include <QPointer>

#include <algorithm>
#include <limits>

namespace nelvik::backend {

namespace {

std::int64_t nowSeconds()
{
    // Whole seconds of wall time from the clock seam; the microseconds are truncated, not rounded.
    return Clock::instance().nowMicrosSinceEpoch() / 1'000'000;
}

std::int64_t lifetimeOf(const Session& s)
{
    // A session without a positive expires_in is treated as lasting an hour, so the margins below
    // stay meaningful.
    return s.expiresIn > 0 ? s.expiresIn : 3600;
}

// A request refreshes first when the token has this little left (short-lived tokens scale down).
std::int64_t requestMargin(const Session& s)
{
    // Example: lifetime 3600 gives min(10, 720) = 10 s; lifetime 30 gives min(10, 6) = 6 s.
    return std::min<std::int64_t>(10, lifetimeOf(s) / 5);
}

// The timer refreshes this long before expiry.
std::int64_t timerMargin(const Session& s)
{
    // Example: lifetime 3600 gives min(60, 900) = 60 s; lifetime 120 gives 30 s; lifetime 2 gives
    // max(1, 0) = 1 s.
    return std::min<std::int64_t>(60, std::max<std::int64_t>(1, lifetimeOf(s) / 4));
}

constexpr int kRetryDelayMs = 5'000;

// The server refused the refresh token itself: the session is over.
bool isRefusal(const BackendError& e)
{
    // 408 (time-out) and 429 (too many requests) are transient, and status 0 (no answer) and 5xx
    // fall outside the range. All of these keep the session.
    return e.httpStatus() >= 400 && e.httpStatus() < 500 && e.httpStatus() != 408 && e.httpStatus() != 429;
}

} // namespace

// timerId 0 means no refresh timer is armed. refreshError and refreshResult carry the outcome of
// the last refresh to the callers that waited on refreshWaiters.
struct AuthClient::Private {
    QPointer<BackendClient> client;
    std::optional<Session> session;
    bool loaded = false;
    Waiters loadWaiters;
    bool refreshing = false;
    Waiters refreshWaiters;
    std::exception_ptr refreshError;
    std::optional<Session> refreshResult;
    std::uint64_t timerId = 0;
    bool autoRefreshOn = false;

    plugins::SecureStore* store() const
    {
        // Lookup order: no client or persistSession off gives no store; then the explicit option;
        // then the registry, queried on every call; otherwise memory only.
        if (!client || !client->options().persistSession)
            return nullptr;
        if (client->options().secureStore)
            return client->options().secureStore;
        if (auto* registry = engine::ServiceRegistry::current())
            return registry->get<plugins::SecureStore>();
        return nullptr;
    }

    // A POST to an auth endpoint, sent without the session's token unless the caller adds one.
    HttpRequest authPost(const QString& path, const QString& query = {}) const
    {
        HttpRequest request;
        request.method = "POST";
        request.url = client->authUrl();
        request.url.setPath(request.url.path() + path);
        if (!query.isEmpty())
            request.url.setQuery(query);
        // The transport must not attach the current session's bearer here, since sign-in and
        // refresh run without a valid token.
        request.withSession = false;
        return request;
    }
};

// Parented to the backend client, so it is destroyed with it. autoRefreshOn starts from the option
// but start/stopAutoRefresh change only this flag, not what autoRefresh() reports.
AuthClient::AuthClient(BackendClient* client) : QObject(client), d(std::make_unique<Private>())
{
    d->client = client;
    d->autoRefreshOn = client->options().autoRefresh;
}

AuthClient::~AuthClient()
{
    // Keeps the pending timer from calling back into a destroyed object.
    if (d->timerId)
        Clock::instance().cancel(d->timerId);
}

QString AuthClient::storageKey(const QUrl& baseUrl)
{
    // Example: host "abc.example.co" gives "sb-abc-auth-token"; a host without dots is used whole.
    return QStringLiteral("sb-") + baseUrl.host().section(QLatin1Char('.'), 0, 0) + QStringLiteral("-auth-token");
}

QString AuthClient::storageKey() const
{
    return d->client ? storageKey(d->client->baseUrl()) : QString();
}

bool AuthClient::pkceFlow() const { return d->client && d->client->options().pkce; }
bool AuthClient::autoRefresh() const { return d->client && d->client->options().autoRefresh; }
bool AuthClient::detectSessionInUrl() const { return d->client && d->client->options().detectSessionInUrl; }

std::optional<Session> AuthClient::currentSession() const
{
    return d->session;
}

void AuthClient::start()
{
    // The coroutine takes a QPointer so it can stop if the client dies during the read. It is
    // detached, so start() returns before loading ends.
    [](QPointer<AuthClient> self) -> Task<void> {
        std::optional<Session> stored;
        if (auto* store = self->d->store()) {
            try {
                const std::optional<QString> text = co_await store->read(self->storageKey());
                if (!self)
                    co_return;
                if (text) {
                    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
                    // Text that is not a JSON object parses to an empty object, which fromJson
                    // rejects, so the client starts signed out.
                    stored = Session::fromJson(doc.object(), nowSeconds());
                    if (!stored)
                        qCWarning(lcBackend) << "stored session is unreadable; ignored";
                }
            } catch (const std::exception& e) {
                // A failed read is handled like an absent session.
                qCWarning(lcBackend) << "reading the stored session failed:" << e.what();
            }
            if (!self)
                co_return;
        }
        // loaded is set on every path, including no store and failed reads, so waiters never hang.
        // InitialSession is emitted before waiters are released, with or without a session.
        self->d->session = stored;
        self->d->loaded = true;
        if (stored) {
            qCDebug(lcBackend) << "stored session loaded";
            self->scheduleRefresh();
        }
        emit self->authStateChanged(AuthChangeEvent::InitialSession, stored);
        self->d->loadWaiters.release();
    }(this).detach();
}

Task<void> AuthClient::waitLoaded()
{
    // Returns at once after loading; otherwise suspends until start() releases the waiters.
    if (!d->loaded)
        co_await d->loadWaiters.wait();
}

Task<void> AuthClient::setSession(Session session, AuthChangeEvent event)
{
    QPointer<AuthClient> self(this);
    // Memory and the timer change before the store write is awaited, so currentSession() shows the
    // new session at once. A failed write is only logged.
    d->session = session;
    scheduleRefresh();
    if (auto* store = d->store()) {
        try {
            co_await store->write(storageKey(), QString::fromUtf8(QJsonDocument(session.toJson()).toJson(QJsonDocument::Compact)));
        } catch (const std::exception& e) {
            qCWarning(lcBackend) << "persisting the session failed:" << e.what();
        }
        if (!self)
            co_return;
    }
    emit authStateChanged(event, session);
}

Task<void> AuthClient::clearSession()
{
    QPointer<AuthClient> self(this);
    // SignedOut is emitted only when a session existed, so clearing an empty client is silent.
    const bool had = d->session.has_value();
    d->session.reset();
    if (d->timerId) {
        Clock::instance().cancel(d->timerId);
        d->timerId = 0;
    }
    if (auto* store = d->store()) {
        try {
            co_await store->remove(storageKey());
        } catch (const std::exception& e) {
            qCWarning(lcBackend) << "removing the stored session failed:" << e.what();
        }
        if (!self)
            co_return;
    }
    if (had)
        emit authStateChanged(AuthChangeEvent::SignedOut, std::nullopt);
}

void AuthClient::scheduleRefresh()
{
    // Any armed timer is cancelled first, so repeated calls replace it rather than stacking.
    if (d->timerId) {
        Clock::instance().cancel(d->timerId);
        d->timerId = 0;
    }
    if (!d->autoRefreshOn || !d->session)
        return;
    // Example: expiresAt = now + 3600 with a 60 s margin gives 3540 s, armed as 3,540,000 ms. An
    // already expired token clamps to 0 and fires at once; the upper clamp keeps the value within
    // int.
    const std::int64_t seconds = d->session->expiresAt - timerMargin(*d->session) - nowSeconds();
    const std::int64_t ms = std::clamp<std::int64_t>(seconds * 1000, 0, std::numeric_limits<int>::max() / 2);
    armRefreshTimer(static_cast<int>(ms));
}

void AuthClient::armRefreshTimer(int ms)
{
    d->timerId = Clock::instance().singleShot(ms, this, [this] {
        // Cleared first so the retry check below can see that no other path has armed a new timer
        // meanwhile.
        d->timerId = 0;
        [](QPointer<AuthClient> self) -> Task<void> {
            if (!self->d->session)
                co_return;
            try {
                co_await self->refreshWith(self->d->session->refreshToken);
            } catch (const BackendError& e) {
                qCDebug(lcBackend) << "automatic refresh failed:" << e.message();
                // A refused token ended the session; a failed transfer tries again soon.
                if (self && self->d->session && !self->d->timerId && self->d->autoRefreshOn)
                    self->armRefreshTimer(kRetryDelayMs);
            }
        }(this).detach();
    });
}

void AuthClient::startAutoRefresh()
{
    d->autoRefreshOn = true;
    scheduleRefresh();
}

void AuthClient::stopAutoRefresh()
{
    d->autoRefreshOn = false;
    scheduleRefresh();
}

Task<Session> AuthClient::refreshWith(QString refreshToken)
{
    QPointer<AuthClient> self(this);
    // A concurrent caller sends nothing itself. It waits, then rethrows the shared error or
    // returns the shared session; refreshResult is set whenever refreshError is empty.
    if (d->refreshing) {
        co_await d->refreshWaiters.wait();
        if (!self)
            throw BackendError(QStringLiteral("Backend client is not initialized"));
        if (d->refreshError)
            std::rethrow_exception(d->refreshError);
        co_return *d->refreshResult;
    }
    d->refreshing = true;
    std::exception_ptr failure;
    std::optional<Session> fresh;
    bool refused = false;
    try {
        HttpRequest request = d->authPost(QStringLiteral("/token"), QStringLiteral("grant_type=refresh_token"));
        request.addHeader("Content-Type", "application/json");
        request.body = QJsonDocument(QJsonObject{{QStringLiteral("refresh_token"), refreshToken}}).toJson(QJsonDocument::Compact);
        const HttpResponse response = co_await d->client->transport().send(request);
        if (!self)
            throw BackendError(QStringLiteral("Backend client is not initialized"));
        if (!response.ok()) {
            const BackendError error = HttpTransport::errorFrom(response);
            // Classified before throwing so the catch-all only records the exception and the
            // follow-up below can choose.
            refused = isRefusal(error);
            throw error;
        }
        fresh = Session::fromJson(QJsonDocument::fromJson(response.body).object(), nowSeconds());
        if (!fresh)
            throw BackendError(QStringLiteral("The server answered the refresh without a session"), response.status);
    } catch (...) {
        failure = std::current_exception();
    }
    // If the client died during the request, the request's own failure is preferred over the
    // generic error.
    if (!self)
        std::rethrow_exception(failure ? failure : std::make_exception_ptr(BackendError(QStringLiteral("Backend client is not initialized"))));
    // Success stores the new session and emits TokenRefreshed. A refusal signs out. Any other
    // failure leaves the session and its stored copy as they were.
    if (fresh) {
        co_await setSession(*fresh, AuthChangeEvent::TokenRefreshed);
        qCDebug(lcBackend) << "session refreshed";
    } else if (refused) {
        qCDebug(lcBackend) << "refresh token refused; signed out";
        co_await clearSession();
    }
    if (!self)
        throw BackendError(QStringLiteral("Backend client is not initialized"));
    // The outcome is published only after setSession/clearSession finish, so released waiters see
    // the updated session. Waiters are released on success and on failure.
    d->refreshing = false;
    d->refreshError = failure;
    d->refreshResult = fresh;
    d->refreshWaiters.release();
    if (failure)
        std::rethrow_exception(failure);
    co_return *fresh;
}

Task<Session> AuthClient::refreshSession()
{
    QPointer<AuthClient> self(this);
    co_await waitLoaded();
    // 400 with code "session_missing" when signed out.
    if (!self || !d->session)
        throw BackendError(QStringLiteral("Auth session missing!"), 400, QStringLiteral("session_missing"));
    co_return co_await refreshWith(d->session->refreshToken);
}

Task<std::optional<Session>> AuthClient::getSession()
{
    QPointer<AuthClient> self(this);
    co_await waitLoaded();
    if (!self || !d->session)
        co_return std::nullopt;
    // A token with more than the request margin left is returned without contacting the server.
    if (!d->session->expiresWithin(nowSeconds(), requestMargin(*d->session)))
        co_return d->session;
    try {
        co_return co_await refreshWith(d->session->refreshToken);
    } catch (const BackendError& e) {
        qCDebug(lcBackend) << "session expired and could not be refreshed:" << e.message();
    }
    co_return std::nullopt;
}

Task<std::optional<QString>> AuthClient::accessToken()
{
    QPointer<AuthClient> self(this);
    co_await waitLoaded();
    if (!self || !d->session)
        co_return std::nullopt;
    if (!d->session->expiresWithin(nowSeconds(), requestMargin(*d->session)))
        co_return d->session->accessToken;
    std::exception_ptr failure;
    try {
        const Session s = co_await refreshWith(d->session->refreshToken);
        co_return s.accessToken;
    } catch (const BackendError&) {
        failure = std::current_exception();
    }
    // Refused: signed out, the request goes with the key alone. Otherwise the request would
    // fail the same way, so it fails now.
    if (self && !d->session)
        co_return std::nullopt;
    std::rethrow_exception(failure);
}

Task<Session> AuthClient::signInWithPassword(QString email, QString password)
{
    QPointer<AuthClient> self(this);
    co_await waitLoaded();
    if (!self)
        throw BackendError(QStringLiteral("Backend client is not initialized"));
    // Password grant on the token endpoint. gotrue_meta_security is sent as an empty object.
    HttpRequest request = d->authPost(QStringLiteral("/token"), QStringLiteral("grant_type=password"));
    request.addHeader("Content-Type", "application/json");
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("email"), email},
                                             {QStringLiteral("password"), password},
                                             {QStringLiteral("gotrue_meta_security"), QJsonObject()}})
                       .toJson(QJsonDocument::Compact);
    const HttpResponse response = co_await d->client->transport().send(request);
    if (!self)
        throw BackendError(QStringLiteral("Backend client is not initialized"));
    if (!response.ok())
        throw HttpTransport::errorFrom(response);
    const std::optional<Session> session = Session::fromJson(QJsonDocument::fromJson(response.body).object(), nowSeconds());
    if (!session)
        throw BackendError(QStringLiteral("The server answered the sign-in without a session"), response.status);
    // The caller's await ends only after the session is persisted and SignedIn is emitted.
    co_await setSession(*session, AuthChangeEvent::SignedIn);
    co_return *session;
}

Task<std::optional<Session>> AuthClient::signUp(QString email, QString password)
{
    QPointer<AuthClient> self(this);
    co_await waitLoaded();
    if (!self)
        throw BackendError(QStringLiteral("Backend client is not initialized"));
    HttpRequest request = d->authPost(QStringLiteral("/signup"));
    request.addHeader("Content-Type", "application/json");
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("email"), email},
                                             {QStringLiteral("password"), password},
                                             {QStringLiteral("data"), QJsonObject()},
                                             {QStringLiteral("gotrue_meta_security"), QJsonObject()}})
                       .toJson(QJsonDocument::Compact);
    const HttpResponse response = co_await d->client->transport().send(request);
    if (!self)
        throw BackendError(QStringLiteral("Backend client is not initialized"));
    if (!response.ok())
        throw HttpTransport::errorFrom(response);
    // With e-mail confirmation on, the answer is the user alone and there is no session yet.
    const std::optional<Session> session = Session::fromJson(QJsonDocument::fromJson(response.body).object(), nowSeconds());
    // A user-only answer has no tokens, so fromJson yields none and the current session is left
    // untouched.
    if (session)
        co_await setSession(*session, AuthChangeEvent::SignedIn);
    co_return session;
}

Task<void> AuthClient::signOut()
{
    QPointer<AuthClient> self(this);
    co_await waitLoaded();
    if (!self || !d->session)
        co_return;
    std::exception_ptr failure;
    try {
        HttpRequest request = d->authPost(QStringLiteral("/logout"), QStringLiteral("scope=global"));
        // authPost omits the session token, so the bearer being ended is set explicitly;
        // scope=global asks the server to end the user's sessions everywhere.
        request.bearer = d->session->accessToken.toUtf8();
        const HttpResponse response = co_await d->client->transport().send(request);
        // An expired or already revoked token leaves nothing to end on the server.
        if (!response.ok() && response.status != 401 && response.status != 403 && response.status != 404)
            throw HttpTransport::errorFrom(response);
    } catch (...) {
        failure = std::current_exception();
    }
    // If the client died during the request, nothing is cleared and the failure is dropped.
    if (!self)
        co_return;
    // Signing out never keeps the refresh token on this machine, even when the server is away.
    co_await clearSession();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace nelvik::backend
