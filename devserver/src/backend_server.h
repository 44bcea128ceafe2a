#pragma once
// The whole local backend on one port: REST, auth, realtime, storage, the GIF search and
// the admin side, with the publishable-key check, the request log and the faults.

#include "admin_service.h"
#include "api_error.h"
#include "auth_service.h"
#include "fault_injector.h"
#include "gif_service.h"
#include "http_server.h"
#include "installation_keys.h"
#include "message_cipher.h"
#include "realtime_hub.h"
#include "rest_service.h"
#include "storage_service.h"

#include <QObject>

#include <memory>

namespace nelvik::devserver {

class Database;

class BackendServer : public QObject {
    Q_OBJECT
public:
    struct Options {
        int passwordCost = 100000;
        int jwtTtlSeconds = 3600;
        qint64 maxBodyBytes = 50LL * 1024 * 1024;
        // A rotated refresh token still works this long; reused later it revokes its session's tokens.
        int refreshReuseSeconds = 10;
        // Sign-up gives no session until the admin side confirms the address.
        bool confirmEmail = false;
        int headerTimeoutMs = 10'000;
        int idleTimeoutMs = 60'000;
        int maxConnections = 512;
        // A websocket that sends nothing for this long has missed two of the client's 25 s
        // heartbeats and is closed.
        int realtimeTimeoutMs = 50'000;
    };

    BackendServer(Database& db, const Options& options, QObject* parent = nullptr);
    ~BackendServer() override;

    bool listen(const QHostAddress& address, quint16 port);
    QString errorString() const { return _http.errorString(); }
    quint16 port() const { return _http.port(); }
    QString origin() const { return _origin; }

    const InstallationKeys& keys() const { return _keys; }
    AdminService& admin() { return *_admin; }
    // The client's config for this server (INI keys of the installation settings).
    bool writeClientConfig(const QString& path) const;

private:
    struct Outcome {
        HttpResponse response;
        QList<RowChange> changes;
        int holdMs = -1; // >= 0: the changes go out first, the answer this much later
    };

    void onRequest(HttpConnection* connection, const HttpRequest& request);
    void onUpgrade(HttpConnection* connection, const HttpRequest& request);
    void finish(QPointer<HttpConnection> connection, const HttpRequest& request, Outcome outcome);
    Outcome process(const HttpRequest& request);
    Outcome rest(const HttpRequest& request, const QString& table);
    Outcome auth(const HttpRequest& request, const QString& path);
    Outcome authRoute(const HttpRequest& request, const QString& path);
    Outcome storage(const HttpRequest& request, const QString& path);
    HttpResponse adminCall(const HttpRequest& request);
    bool keyAccepted(const HttpRequest& request) const;
    Caller caller(const HttpRequest& request, const QString& form);
    void broadcast(const QList<RowChange>& changes);
    static HttpResponse errorResponse(const ApiError& error);

    Database& _db;
    Options _options;
    InstallationKeys _keys;
    HttpServer _http;
    MessageCipher _cipher;
    RestService _rest;
    AuthService _auth;
    StorageService _storage;
    GifService _gifs;
    FaultInjector _faults;
    RealtimeHub _realtime;
    std::unique_ptr<AdminService> _admin;
    QString _origin;
};

} // namespace nelvik::devserver
