#pragma once
// The one listening port: plain HTTP requests go to requestReady, websocket upgrades to
// upgradeRequested; the owner accepts an upgrade with acceptWebSocket() or answers it.
// The number of open connections is capped below the process's file limit, so the port
// keeps accepting whatever a client holds open.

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
    bool hasRoomForWebSocket() const { return _webSockets < _maxConnections * 3 / 4; }

signals:
    void requestReady(nelvik::devserver::HttpConnection* connection, const nelvik::devserver::HttpRequest& request);
    void upgradeRequested(nelvik::devserver::HttpConnection* connection, const nelvik::devserver::HttpRequest& request);
    void webSocketOpened(QWebSocket* socket);

private:
    void onNewConnection();
    bool makeRoom();
    void onWebSocket(QWebSocket* socket);

    HttpLimits _limits;
    int _maxConnections;
    std::shared_ptr<BodyBudget> _bodies;
    QTcpServer _tcp;
    QWebSocketServer _ws;
    QSet<HttpConnection*> _connections;
    int _webSockets = 0; // handed over, until their socket is gone
    // Guards of sockets in their handshake, by peer address and port.
    QHash<QPair<QString, quint16>, QPointer<WebSocketMaskGuard>> _guards;
};

} // namespace nelvik::devserver
