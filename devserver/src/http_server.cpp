#include "http_server.h"

#include "devserver_logging.h"

#include "nelvik/core/clock.h"

#include <QWebSocket>

#include <sys/resource.h>

namespace nelvik::devserver {

namespace {

// Descriptors kept free for the database, its journal, the listening socket and the
// connections being refused.
constexpr rlim_t kSpareDescriptors = 64;
// Connections answered 503 at once; more wait in the listen queue. Within the spare descriptors.
constexpr qsizetype kMaxRefusing = 24;
// Connections Qt takes off the listen queue ahead of us; the rest wait in the kernel's.
constexpr int kQueuedInQt = 16;
constexpr int kListenBacklog = 1024;
// A victim of makeRoom() that was quiet gets this long for a request already on its way.
constexpr int kVictimWaitMs = 300;

qint64 clockNowMs()
{
    return nelvik::Clock::instance().nowMicrosSinceEpoch() / 1000;
}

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
    _tcp.setMaxPendingConnections(kQueuedInQt);
    _tcp.setListenBacklogSize(kListenBacklog);
}

bool HttpServer::listen(const QHostAddress& address, quint16 port)
{
    return _tcp.listen(address, port);
}

int HttpServer::pendingHandshakes()
{
    const qint64 now = clockNowMs();
    for (auto it = _handshakes.begin(); it != _handshakes.end();)
        it = it->guard && now < it->endsByMs ? std::next(it) : _handshakes.erase(it);
    return int(_handshakes.size());
}

bool HttpServer::hasRoomForWebSocket()
{
    return _webSockets + pendingHandshakes() < _maxConnections * 3 / 4;
}

void HttpServer::track(HttpConnection* connection, bool refusing)
{
    (refusing ? _refusing : _connections).insert(connection);
    connect(connection, &QObject::destroyed, this, [this, connection] {
        _connections.remove(connection);
        _refusing.remove(connection);
        acceptLater();
    });
}

void HttpServer::acceptLater()
{
    if (_acceptQueued || !_tcp.hasPendingConnections())
        return;
    _acceptQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        _acceptQueued = false;
        onNewConnection();
    }, Qt::QueuedConnection);
}

void HttpServer::onNewConnection()
{
    while (_tcp.hasPendingConnections()) {
        bool refused = false;
        if (connectionsInUse() >= _maxConnections) {
            // Too many are being refused already: the rest wait in the listen queue, and are
            // taken as connections go.
            if (_refusing.size() >= kMaxRefusing)
                return;
            refused = !makeRoom();
        }
        QTcpSocket* socket = _tcp.nextPendingConnection();
        if (!socket)
            return;
        auto* connection = new HttpConnection(socket, _limits, _bodies, this);
        track(connection, refused);
        connect(connection, &HttpConnection::requestReady, this, &HttpServer::requestReady);
        connect(connection, &HttpConnection::upgradeRequested, this, &HttpServer::upgradeRequested);
        if (refused) {
            qCWarning(lcDevServer) << "all" << _maxConnections << "connections are busy: a request is answered 503";
            connection->refuse(_limits.headerTimeoutMs);
        }
    }
}

bool HttpServer::makeRoom()
{
    const qint64 now = clockNowMs();
    HttpConnection* oldest = nullptr;
    for (HttpConnection* c : std::as_const(_connections))
        if (c->mayBeRefusedAt(now) && (!oldest || c->awaitingSinceMs() < oldest->awaitingSinceMs()))
            oldest = c;
    if (!oldest)
        return false;
    _connections.remove(oldest);
    _refusing.insert(oldest);
    oldest->refuse(kVictimWaitMs);
    return true;
}

void HttpServer::acceptWebSocket(HttpConnection* connection)
{
    QTcpSocket* socket = connection->takeSocket();
    if (!socket)
        return;
    pendingHandshakes();
    _handshakes.insert({socket->peerAddress().toString(), socket->peerPort()},
                       Handshake{new WebSocketMaskGuard(socket), clockNowMs() + _limits.headerTimeoutMs + 1000});
    // A handshake that fails takes its socket, and so its guard, with it.
    connect(socket, &QObject::destroyed, this, [this] { acceptLater(); });
    _ws.handleConnection(socket);
}

void HttpServer::onWebSocket(QWebSocket* socket)
{
    ++_webSockets;
    connect(socket, &QObject::destroyed, this, [this] {
        --_webSockets;
        acceptLater();
    });
    if (QPointer<WebSocketMaskGuard> guard = _handshakes.take({socket->peerAddress().toString(), socket->peerPort()}).guard) {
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
