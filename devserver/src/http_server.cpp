#include "http_server.h"

#include "devserver_logging.h"

#include "nelvik/core/clock.h"

#include <QWebSocket>

#include <sys/resource.h>

namespace nelvik::devserver {

namespace {

// Descriptors kept free for the database, its journal and the listening socket.
constexpr rlim_t kSpareDescriptors = 64;

int connectionCap(int wanted)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return wanted;
    const rlim_t usable = limit.rlim_cur > kSpareDescriptors * 2 ? limit.rlim_cur - kSpareDescriptors : limit.rlim_cur / 2;
    return int(qMin<rlim_t>(rlim_t(wanted), usable));
}

} // namespace

HttpServer::HttpServer(const HttpLimits& limits, QObject* parent)
    : QObject(parent), _limits(limits), _maxConnections(connectionCap(limits.maxConnections)),
      // Four bodies of the largest size at once; more wait for their turn.
      _bodies(std::make_shared<BodyBudget>(BodyBudget{4 * limits.maxBodyBytes, 0})),
      _ws(QStringLiteral("nelvik-devserver"), QWebSocketServer::NonSecureMode)
{
    connect(&_tcp, &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
    connect(&_ws, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket* socket = _ws.nextPendingConnection())
            onWebSocket(socket);
    });
    _ws.setHandshakeTimeout(_limits.headerTimeoutMs);
    _ws.setMaxPendingConnections(1000);
    _tcp.setMaxPendingConnections(1000);
}

bool HttpServer::listen(const QHostAddress& address, quint16 port)
{
    return _tcp.listen(address, port);
}

void HttpServer::onNewConnection()
{
    while (QTcpSocket* socket = _tcp.nextPendingConnection()) {
        if (_connections.size() + _webSockets >= _maxConnections && !makeRoom()) {
            qCWarning(lcDevServer) << "connection refused: all" << _maxConnections << "connections are busy";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* connection = new HttpConnection(socket, _limits, _bodies, this);
        _connections.insert(connection);
        connect(connection, &QObject::destroyed, this, [this, connection] { _connections.remove(connection); });
        connect(connection, &HttpConnection::requestReady, this, &HttpServer::requestReady);
        connect(connection, &HttpConnection::upgradeRequested, this, &HttpServer::upgradeRequested);
    }
}

bool HttpServer::makeRoom()
{
    HttpConnection* oldest = nullptr;
    for (HttpConnection* c : std::as_const(_connections))
        if (c->awaitsRequest() && (!oldest || c->awaitingSinceMs() < oldest->awaitingSinceMs()))
            oldest = c;
    if (!oldest)
        return false;
    _connections.remove(oldest);
    oldest->abort();
    return true;
}

void HttpServer::acceptWebSocket(HttpConnection* connection)
{
    QTcpSocket* socket = connection->takeSocket();
    if (!socket)
        return;
    for (auto it = _guards.begin(); it != _guards.end();)
        it = it.value() ? std::next(it) : _guards.erase(it);
    _guards.insert({socket->peerAddress().toString(), socket->peerPort()}, new WebSocketMaskGuard(socket));
    _ws.handleConnection(socket);
}

void HttpServer::onWebSocket(QWebSocket* socket)
{
    ++_webSockets;
    connect(socket, &QObject::destroyed, this, [this] { --_webSockets; });
    if (QPointer<WebSocketMaskGuard> guard = _guards.take({socket->peerAddress().toString(), socket->peerPort()})) {
        guard->attach();
        QPointer<QWebSocket> ws(socket);
        connect(guard, &WebSocketMaskGuard::unmaskedFrame, socket, [ws] {
            qCWarning(lcDevServer) << "websocket closed: a client frame came without a mask";
            ws->close(QWebSocketProtocol::CloseCodeProtocolError, QStringLiteral("client frames must be masked"));
            // A peer that breaks the protocol gets no long goodbye.
            nelvik::Clock::instance().singleShot(2000, ws, [ws] {
                if (ws)
                    ws->abort();
            });
        });
    }
    emit webSocketOpened(socket);
}

} // namespace nelvik::devserver
