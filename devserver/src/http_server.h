#pragma once
// The one listening port: plain HTTP requests go to requestReady, websocket upgrades to
// upgradeRequested; the owner accepts an upgrade with acceptWebSocket() or answers it.
// The number of open connections is capped below the process's file limit, so the port
// keeps accepting whatever a client holds open. At the cap no connection is reset: the one
// that has waited longest for a request (a head begun, or quiet for a while) is answered 503
// and closed to make room; when none may be, the newcomer's request is answered 503 with
// Retry-After; and when too many are being refused at once, newcomers wait in the listen
// queue until a connection goes. Websocket handshakes count from the moment the upgrade is
// accepted, so sockets that arrive together cannot pass their share.

#include "http_connection.h"
#include "http_limits.h"
#include "websocket_mask_guard.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QTcpServer>
#include <QWebSocketServer>

namespace nelvik::devserver {

class HttpServer : public QObject {
    Q_OBJECT
public:
    explicit HttpServer(const HttpLimits& limits, QObject* parent = nullptr);
    bool listen(const QHostAddress& address, quint16 port);
    quint16 port() const { return _tcp.serverPort(); }
    QString errorString() const { return _tcp.errorString(); }
    void acceptWebSocket(HttpConnection* connection);
    int maxConnections() const { return _maxConnections; }
    // Websockets may hold three quarters of the connections, so plain requests always find room.
    bool hasRoomForWebSocket();

signals:
    void requestReady(nelvik::devserver::HttpConnection* connection, const nelvik::devserver::HttpRequest& request);
    void upgradeRequested(nelvik::devserver::HttpConnection* connection, const nelvik::devserver::HttpRequest& request);
    void webSocketOpened(QWebSocket* socket);

private:
    void onNewConnection();
    // Refuses the connection that has waited longest for a request, if one may be.
    bool makeRoom();
    void onWebSocket(QWebSocket* socket);
    // Handshakes accepted and not yet done or failed.
    int pendingHandshakes();
    int connectionsInUse() { return int(_connections.size()) + _webSockets + pendingHandshakes(); }
    void track(HttpConnection* connection, bool refusing);
    void acceptLater();

    HttpLimits _limits;
    int _maxConnections;
    std::shared_ptr<BodyBudget> _bodies;
    QTcpServer _tcp;
    QWebSocketServer _ws;
    QSet<HttpConnection*> _connections;
    // Being refused (503, then closed): outside the cap, and few at once.
    QSet<HttpConnection*> _refusing;
    int _webSockets = 0; // handed over, until their socket is gone
    // Sockets in their handshake, by peer address and port: the frame guard, and when the
    // handshake has surely ended (the websocket server gives up at the header timeout).
    struct Handshake {
        QPointer<WebSocketMaskGuard> guard;
        qint64 endsByMs = 0;
    };
    QHash<QPair<QString, quint16>, Handshake> _handshakes;
    bool _acceptQueued = false;
};

} // namespace nelvik::devserver
