#pragma once
// The client of the backend protocols: rows (REST), auth, realtime and storage, derived from
// one base URL and the publishable key. The app uses the one process-wide instance:
//
//   BackendClient::initialize(url, key, {.pkce = true, .autoRefresh = true, .detectSessionInUrl = true});
//   auto& client = BackendClient::instance();
//   QJsonArray rows = co_await client.from("users").select("*").eq("tag", tag).execute();
//
// Endpoints: "/rest/v1", "/auth/v1", "/realtime/v1" (scheme http -> ws, https -> wss),
// "/storage/v1"; schema "public". Every request carries the key and, with a session, the
// user's bearer token, and fails with a BackendError after its transfer time-out.

#include "nelvik/backend/auth_client.h"
#include "nelvik/backend/backend_error.h"
#include "nelvik/backend/realtime_channel.h"
#include "nelvik/backend/realtime_client.h"
#include "nelvik/backend/rest_query.h"
#include "nelvik/backend/storage_client.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

namespace nelvik::plugins {
class SecureStore;
}

namespace nelvik::backend {

class HttpTransport;

struct ClientOptions {
    // Auth options (see AuthClient for what they mean here).
    bool pkce = true;
    bool autoRefresh = true;
    bool detectSessionInUrl = true;
    bool persistSession = true;
    // The store of the session; when null, the secure store of the engine's service registry,
    // looked up at each use (no store: the session lives in memory only).
    nelvik::plugins::SecureStore* secureStore = nullptr;
    // Transfer time-outs: a request whose transfer stalls this long fails.
    int requestTimeoutMs = 30'000;
    int uploadTimeoutMs = 120'000;
    QString schema = QStringLiteral("public");
    RealtimeOptions realtime;
};

class BackendClient : public QObject {
    Q_OBJECT
public:
    // Throws BackendError for a base URL that is not http(s) or an empty key.
    BackendClient(const QUrl& baseUrl, const QString& publishableKey, ClientOptions options = {},
                  QObject* parent = nullptr);
    ~BackendClient() override;

    // The process-wide client. initialize() replaces an earlier one; instance() throws
    // BackendError("Backend client is not initialized") before it.
    static BackendClient& initialize(const QUrl& baseUrl, const QString& publishableKey,
                                     ClientOptions options = {});
    static BackendClient& instance();
    static bool isInitialized();
    // Destroys the process-wide client (tests; the app keeps it to the end).
    static void shutdown();

    RestQuery from(const QString& table);
    AuthClient& auth();
    StorageClient storage();
    RealtimeClient& realtime();
    // Shortcuts for realtime().channel() / removeChannel() / removeAllChannels().
    RealtimeChannel* channel(const QString& name);
    void removeChannel(RealtimeChannel* channel);
    void removeAllChannels();

    const QUrl& baseUrl() const;
    const QString& publishableKey() const;
    const ClientOptions& options() const;
    QUrl restUrl() const;     // base + /rest/v1
    QUrl authUrl() const;     // base + /auth/v1
    QUrl realtimeUrl() const; // base + /realtime/v1, ws or wss
    QUrl storageUrl() const;  // base + /storage/v1

    QNetworkAccessManager& network();
    // The request layer shared by the rows, auth and storage clients (internal).
    HttpTransport& transport();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace nelvik::backend
