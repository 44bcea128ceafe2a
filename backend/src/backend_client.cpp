/*
 * Holds one process-wide backend client, built from a base URL and a publishable key. It hands out
 * the rows, auth, storage and realtime helpers, which all share its network manager and transport.
 * initialize replaces the stored client, instance throws until initialize has succeeded, and
 * shutdown destroys the client. The constructor checks its input, normalises the URL, and creates
 * the transport, auth and realtime clients in that order. It then keeps the realtime token in step
 * with auth state changes before auth is started.
 */
#include "nelvik/backend/backend_client.h"

#include "http_transport.h"
#include "logging.h"

#include "nelvik/core/clock.h"

namespace nelvik::backend {

namespace {
// The single slot behind initialize, instance, isInitialized and shutdown; it holds null until
// initialize succeeds and again after shutdown.
std::unique_ptr<BackendClient>& processClient()
{
    // The client is destroyed at exit and cancels its timers through the clock then; asking for
    // the clock first makes its static older than this one, so it is destroyed after the client.
    static std::unique_ptr<BackendClient> client = (static_cast<void>(Clock::instance()), nullptr);
    return client;
}

QUrl withPath(QUrl url, const QString& suffix)
{
    url.setPath(url.path() + suffix);
    return url;
}
} // namespace

// The client's state behind d. auth and realtime are raw pointers deleted by hand in the
// destructor. transport is declared after network, so transport is destroyed first.
struct BackendClient::Private {
    QUrl baseUrl;
    QString key;
    ClientOptions options;
    QNetworkAccessManager network;
    std::unique_ptr<HttpTransport> transport;
    AuthClient* auth = nullptr;
    RealtimeClient* realtime = nullptr;
};

BackendClient::BackendClient(const QUrl& baseUrl, const QString& publishableKey, ClientOptions options, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>())
{
    const QString scheme = baseUrl.scheme().toLower();
    if (!baseUrl.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || baseUrl.host().isEmpty())
        throw BackendError(QStringLiteral("Invalid backend URL: ") + baseUrl.toString(QUrl::RemoveUserInfo));
    // A key made only of whitespace counts as empty.
    if (publishableKey.trimmed().isEmpty())
        throw BackendError(QStringLiteral("The backend's publishable key is empty"));
    // Query, fragment and user info are dropped so that the appended endpoint paths form a plain
    // URL.
    d->baseUrl = baseUrl.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    // Endpoints append "/rest/v1" etc.; a base of "http://host/" must not give "//rest/v1".
    QString path = d->baseUrl.path();
    // Removes every trailing slash, so "/base//" becomes "/base" and the empty path stays empty.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    d->baseUrl.setPath(path);
    d->key = publishableKey.trimmed();
    d->options = std::move(options);
    // The transport keeps a guarded pointer back to this client.
    d->transport = std::make_unique<HttpTransport>(this);
    d->auth = new AuthClient(this);
    d->realtime = new RealtimeClient(this, d->options.realtime);
    // On every auth change, realtime gets the session's access token, or the publishable key when
    // the session is gone.
    connect(d->auth, &AuthClient::authStateChanged, this, [this](AuthChangeEvent, std::optional<Session> session) {
        d->realtime->setAuth(session ? session->accessToken : d->key);
    });
    // Started only after the connection exists, so a state change that start reports already
    // reaches realtime.
    d->auth->start();
}

// After these deletes, destroying d removes the transport and then the network manager.
BackendClient::~BackendClient()
{
    // Channels and sockets go before the network layer they use.
    delete d->realtime;
    d->realtime = nullptr;
    delete d->auth;
    d->auth = nullptr;
}

// The new client is fully built before the swap, so a constructor that throws leaves the previous
// client in place. The swap destroys any earlier client.
BackendClient& BackendClient::initialize(const QUrl& baseUrl, const QString& publishableKey, ClientOptions options)
{
    auto client = std::make_unique<BackendClient>(baseUrl, publishableKey, std::move(options));
    processClient() = std::move(client);
    qCDebug(lcBackend) << "backend client ready for" << processClient()->baseUrl().host();
    return *processClient();
}

// Throws BackendError both before the first initialize and after shutdown.
BackendClient& BackendClient::instance()
{
    if (!processClient())
        throw BackendError(QStringLiteral("Backend client is not initialized"));
    return *processClient();
}

bool BackendClient::isInitialized()
{
    return processClient() != nullptr;
}

// References returned earlier by instance or initialize must not be used after this.
void BackendClient::shutdown()
{
    processClient().reset();
}

// Each call returns a new query bound to this client; storage() likewise builds a new
// StorageClient each time.
RestQuery BackendClient::from(const QString& table)
{
    return RestQuery(this, table);
}

AuthClient& BackendClient::auth()
{
    return *d->auth;
}

StorageClient BackendClient::storage()
{
    return StorageClient(this);
}

RealtimeClient& BackendClient::realtime()
{
    return *d->realtime;
}

RealtimeChannel* BackendClient::channel(const QString& name)
{
    return d->realtime->channel(name);
}

void BackendClient::removeChannel(RealtimeChannel* channel)
{
    d->realtime->removeChannel(channel);
}

void BackendClient::removeAllChannels()
{
    d->realtime->removeAllChannels();
}

const QUrl& BackendClient::baseUrl() const { return d->baseUrl; }
const QString& BackendClient::publishableKey() const { return d->key; }
const ClientOptions& BackendClient::options() const { return d->options; }
QUrl BackendClient::restUrl() const { return withPath(d->baseUrl, QStringLiteral("/rest/v1")); }
QUrl BackendClient::authUrl() const { return withPath(d->baseUrl, QStringLiteral("/auth/v1")); }
QUrl BackendClient::storageUrl() const { return withPath(d->baseUrl, QStringLiteral("/storage/v1")); }

QUrl BackendClient::realtimeUrl() const
{
    QUrl url = withPath(d->baseUrl, QStringLiteral("/realtime/v1"));
    url.setScheme(url.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    return url;
}

QNetworkAccessManager& BackendClient::network() { return d->network; }
HttpTransport& BackendClient::transport() { return *d->transport; }

} // namespace nelvik::backend
