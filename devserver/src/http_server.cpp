#include "http_server.h"

#include <QWebSocket>

namespace nelvik::devserver {

HttpServer::HttpServer(qint64 maxBody, QObject* parent)
    : QObject(parent), _maxBody(maxBody),
      _ws(QStringLiteral("nelvik-devserver"), QWebSocketServer::NonSecureMode)
{
    connect(&_tcp, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = _tcp.nextPendingConnection()) {
            auto* connection = new HttpConnection(socket, _maxBody, this);
            connect(connection, &HttpConnection::requestReady, this, &HttpServer::requestReady);
            connect(connection, &HttpConnection::upgradeRequested, this, &HttpServer::upgradeRequested);
        }
    });
    connect(&_ws, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket* socket = _ws.nextPendingConnection())
            emit webSocketOpened(socket);
    });
    _ws.setMaxPendingConnections(1000);
    _tcp.setMaxPendingConnections(1000);
}

bool HttpServer::listen(const QHostAddress& address, quint16 port)
{
    return _tcp.listen(address, port);
}

void HttpServer::acceptWebSocket(HttpConnection* connection)
{
    if (QTcpSocket* socket = connection->takeSocket())
        _ws.handleConnection(socket);
}

} // namespace nelvik::devserver
