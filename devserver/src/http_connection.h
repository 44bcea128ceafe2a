#pragma once
// One client connection: reads requests (with a body limit that is enforced before the body
// is buffered), hands each to the server, writes the answers in order. A websocket upgrade
// is noticed from the headers alone, so the untouched socket can be handed to the websocket
// server.

#include "http_message.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>

namespace nelvik::devserver {

class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(QTcpSocket* socket, qint64 maxBody, QObject* parent);

    void respond(const HttpResponse& response);
    // A broken answer for fault tests: the full head, `bodyBytes` of the body, then the
    // connection is dropped, or with `hang` left open with nothing more sent.
    void respondCut(const HttpResponse& response, qint64 bodyBytes, bool hang);
    // Gives the socket away (for the websocket handshake); the connection deletes itself.
    QTcpSocket* takeSocket();

signals:
    void requestReady(nelvik::devserver::HttpConnection* connection, const nelvik::devserver::HttpRequest& request);
    void upgradeRequested(nelvik::devserver::HttpConnection* connection, const nelvik::devserver::HttpRequest& request);

private:
    void onReadyRead();
    bool parseHead(const QByteArray& head, HttpRequest& request);
    bool readBody();
    void fail(int status, const QByteArray& message);
    QByteArray headBytes(const HttpResponse& response) const;

    QPointer<QTcpSocket> _socket;
    qint64 _maxBody;
    enum class State { Head, Body, Busy, Closed } _state = State::Head;
    HttpRequest _current;
    qint64 _expected = -1;
    bool _chunked = false;
    QByteArray _chunkBuffer;
};

} // namespace nelvik::devserver
