#pragma once
// The one listening port: plain HTTP requests go to requestReady, websocket upgrades to
// upgradeRequested; the owner accepts an upgrade with acceptWebSocket() or answers it.

#include "http_connection.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QWebSocketServer>

namespace nelvik::devserver {

class HttpServer : public QObject {
    Q_OBJECT
public:
    HttpServer(qint64 maxBody, QObject* parent = nullptr);
    bool listen(const QHostAddress& address, quint16 port);
    quint16 port() const { return _tcp.serverPort(); }
    QString errorString() const { return _tcp.errorString(); }
    void acceptWebSocket(HttpConnection* connection);

signals:
    void requestReady(nelvik::devserver::HttpConnection* connection, const nelvik::devserver::HttpRequest& request);
    void upgradeRequested(nelvik::devserver::HttpConnection* connection, const nelvik::devserver::HttpRequest& request);
    void webSocketOpened(QWebSocket* socket);

private:
    qint64 _maxBody;
    QTcpServer _tcp;
    QWebSocketServer _ws;
};

} // namespace nelvik::devserver
