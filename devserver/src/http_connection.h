#pragma once
// One client connection: reads requests (with a body limit that is enforced before the body
// is buffered), hands each to the server, writes the answers in order. A websocket upgrade
// is noticed from the headers alone, so the untouched socket can be handed to the websocket
// server. Every wait is timed and every buffer bounded: a head must arrive within the header
// timeout, a connection that stays silent is closed, and the next pipelined request is read
// only once the previous answer has mostly left.

#include "http_limits.h"
#include "http_message.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>

#include <cstdint>
#include <memory>

namespace nelvik::devserver {

class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(QTcpSocket* socket, const HttpLimits& limits, std::shared_ptr<BodyBudget> budget, QObject* parent);
    ~HttpConnection() override;

    void respond(const HttpResponse& response);
    // A broken answer for fault tests: the full head, `bodyBytes` of the body, then the
    // connection is dropped, or with `hang` left open with nothing more sent.
    void respondCut(const HttpResponse& response, qint64 bodyBytes, bool hang);
    // Gives the socket away (for the websocket handshake); the connection deletes itself.
    QTcpSocket* takeSocket();
    // No answer owed: idle between requests or still reading a head. Under pressure the one
    // that has waited longest is closed to make room.
    bool awaitsRequest() const { return _state == State::Head && !_refusing; }
    qint64 awaitingSinceMs() const { return _headStartMs ? _headStartMs : _lastActivityMs; }
    // Whether closing it now cannot cut a request on its way: a head has begun (it is answered),
    // or nothing has come for a while (a client about to send would not have waited so long).
    bool mayBeRefusedAt(qint64 nowMs) const;
    // Under pressure: the request under way, or the next one to come within `waitMs`, is
    // answered 503 with Retry-After and the connection closes; without one it closes then.
    // Nothing is cut by a reset.
    void refuse(int waitMs);
    void abort();

signals:
    void requestReady(nelvik::devserver::HttpConnection* connection, const nelvik::devserver::HttpRequest& request);
    void upgradeRequested(nelvik::devserver::HttpConnection* connection, const nelvik::devserver::HttpRequest& request);

private:
    enum class State { Head, Body, Busy, Writing, Closed };
    enum class Chunk { Size, Data, DataEnd, Trailer };

    void onReadyRead();
    void respondRefusal();
    void onBytesWritten();
    bool parseHead(const QByteArray& head, HttpRequest& request);
    bool readBody();
    bool readChunked();
    void fail(int status, const QByteArray& message);
    bool reserveBody(qint64 bytes);
    void releaseBody();
    QByteArray headBytes(const HttpResponse& response) const;
    void pump();
    void answered();
    void closeSoon();
    // Closes once the refused body is in and no request bytes have come for a moment, or at
    // `deadlineMs`.
    void lingerThenClose(qint64 deadlineMs);
    void touch();
    void watch();
    void onWatch();

    QPointer<QTcpSocket> _socket;
    HttpLimits _limits;
    std::shared_ptr<BodyBudget> _budget;
    qint64 _reserved = 0; // of the budget, for the body being read
    State _state = State::Head;
    HttpRequest _current;
    qint64 _expected = -1;
    bool _chunked = false;
    Chunk _chunk = Chunk::Size;
    quint64 _chunkLeft = 0;
    HttpResponse _streaming; // the answer whose bodySource is being sent
    qint64 _streamed = 0;
    qint64 _lastActivityMs = 0;
    qint64 _lingerQuietSinceMs = 0;
    // Of a body refused at its head: the declared bytes still to come, taken in before the close
    // however slowly they arrive (up to the linger's deadline); -1 when no length is known.
    qint64 _refusedBodyLeft = -1;
    qint64 _headStartMs = 0;   // first byte of the head being read; 0 while none came
    bool _refusing = false;    // refuse(): the next request is answered 503
    qint64 _watchDueMs = 0;
    std::uint64_t _watchId = 0;
};

} // namespace nelvik::devserver
