#include "http_connection.h"

#include "devserver_logging.h"

#include "nelvik/core/clock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace nelvik::devserver {

namespace {

constexpr qsizetype kMaxHead = 64 * 1024;
constexpr qsizetype kMaxChunkLine = 1024;
// Qt stops reading from the kernel past this, so a client that sends faster than it is
// served is held back by TCP instead of by our memory.
constexpr qint64 kReadBuffer = 256 * 1024;
// The next request is read, and the next piece of a streamed body produced, only while
// less than this waits to be sent.
constexpr qint64 kWriteHighWater = 1024 * 1024;
constexpr int kPiece = 256 * 1024;
// Lets the answer reach the client before the close.
constexpr int kLingerMs = 300;
// An idle keep-alive connection is closed under pressure only after this much quiet: one
// that has just been answered may have its next request on the way.
constexpr qint64 kQuietBeforeRefusalMs = 2000;

qint64 nowMs()
{
    return nelvik::Clock::instance().nowMicrosSinceEpoch() / 1000;
}

// A Content-Length value as RFC 9112 has it: digits only (the white space around it is gone
// already); -1 for anything else, a sign, a list or a number too large included.
qint64 contentLength(const QByteArray& value)
{
    if (value.isEmpty() || value.size() > 18)
        return -1;
    for (const char c : value)
        if (c < '0' || c > '9')
            return -1;
    return value.toLongLong();
}

QString decodeComponent(QByteArray bytes, bool plusIsSpace)
{
    if (plusIsSpace)
        bytes.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

QByteArray reason(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Entity";
    case 426: return "Upgrade Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

} // namespace

HttpConnection::HttpConnection(QTcpSocket* socket, const HttpLimits& limits, std::shared_ptr<BodyBudget> budget,
                               QObject* parent)
    : QObject(parent), _socket(socket), _limits(limits), _budget(std::move(budget))
{
    socket->setParent(this);
    // Small answers and realtime frames go out at once instead of waiting for an ACK.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setReadBufferSize(kReadBuffer);
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(socket, &QTcpSocket::bytesWritten, this, &HttpConnection::onBytesWritten);
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        _state = State::Closed;
        deleteLater();
    });
    touch();
    watch();
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnection::onReadyRead, Qt::QueuedConnection);
}

HttpConnection::~HttpConnection()
{
    releaseBody();
    if (_watchId)
        nelvik::Clock::instance().cancel(_watchId);
}

QTcpSocket* HttpConnection::takeSocket()
{
    QTcpSocket* socket = _socket;
    if (socket) {
        socket->disconnect(this);
        socket->setParent(nullptr);
        // The websocket side bounds its frames and messages itself.
        socket->setReadBufferSize(0);
    }
    _socket = nullptr;
    _state = State::Closed;
    deleteLater();
    return socket;
}

void HttpConnection::abort()
{
    _state = State::Closed;
    if (_socket)
        _socket->abort();
    deleteLater();
}

bool HttpConnection::mayBeRefusedAt(qint64 now) const
{
    return awaitsRequest() && (_headStartMs || now - _lastActivityMs >= kQuietBeforeRefusalMs);
}

void HttpConnection::refuse(int waitMs)
{
    if (!_socket || _state != State::Head)
        return;
    _refusing = true;
    if (_socket->bytesAvailable() > 0 || _headStartMs) {
        respondRefusal();
        return;
    }
    // Nothing asked yet: a request that begins in time is answered, else it closes.
    nelvik::Clock::instance().singleShot(waitMs, this, [this] {
        if (_socket && _state == State::Head && !_headStartMs && _socket->bytesAvailable() == 0)
            closeSoon();
    });
}

void HttpConnection::respondRefusal()
{
    HttpResponse r = HttpResponse::json(
        503, R"({"statusCode":"503","code":"503","error":"Service Unavailable","message":"all connections are busy; try again in a moment"})");
    r.addHeader("Retry-After", "1");
    _current.keepAlive = false;
    _state = State::Busy;
    respond(r);
}

void HttpConnection::touch()
{
    _lastActivityMs = nowMs();
}

void HttpConnection::watch()
{
    if (!_socket)
        return;
    qint64 due = 0;
    switch (_state) {
    case State::Head:
        due = _headStartMs ? _headStartMs + _limits.headerTimeoutMs : _lastActivityMs + _limits.idleTimeoutMs;
        break;
    case State::Body:
    case State::Writing:
        due = _lastActivityMs + _limits.idleTimeoutMs;
        break;
    case State::Busy:   // the server owes the answer
    case State::Closed: // closeSoon() has its own end
        return;
    }
    if (_watchId) {
        if (_watchDueMs <= due)
            return; // fires early enough, and looks again then
        nelvik::Clock::instance().cancel(_watchId);
    }
    _watchDueMs = due;
    _watchId = nelvik::Clock::instance().singleShot(int(qMax<qint64>(0, due - nowMs())), this, [this] {
        _watchId = 0;
        onWatch();
    });
}

void HttpConnection::onWatch()
{
    if (!_socket)
        return;
    const qint64 now = nowMs();
    switch (_state) {
    case State::Head:
        if (_headStartMs && now >= _headStartMs + _limits.headerTimeoutMs) {
            fail(408, "request head not received in time");
            return;
        }
        if (!_headStartMs && now >= _lastActivityMs + _limits.idleTimeoutMs) {
            _state = State::Closed;
            _socket->disconnectFromHost();
            return;
        }
        break;
    case State::Body:
        if (now >= _lastActivityMs + _limits.idleTimeoutMs) {
            fail(408, "request body not received in time");
            return;
        }
        break;
    case State::Writing:
        // The client stopped reading its answer.
        if (now >= _lastActivityMs + _limits.idleTimeoutMs) {
            abort();
            return;
        }
        break;
    case State::Busy:
    case State::Closed:
        return;
    }
    watch();
}

bool HttpConnection::reserveBody(qint64 bytes)
{
    if (_budget->used + bytes > _budget->limit)
        return false;
    _budget->used += bytes;
    _reserved += bytes;
    return true;
}

void HttpConnection::releaseBody()
{
    _budget->used -= _reserved;
    _reserved = 0;
}

void HttpConnection::fail(int status, const QByteArray& message)
{
    const QByteArray body = QJsonDocument(QJsonObject{{"statusCode", QString::number(status)},
                                                      {"code", QString::number(status)},
                                                      {"error", QString::fromLatin1(reason(status))},
                                                      {"message", QString::fromUtf8(message)}})
                                .toJson(QJsonDocument::Compact);
    HttpResponse r = HttpResponse::json(status, body);
    _current.keepAlive = false;
    _state = State::Busy;
    respond(r);
}

bool HttpConnection::parseHead(const QByteArray& head, HttpRequest& request)
{
    const QList<QByteArray> lines = head.split('\n');
    // A bare CR or a NUL inside a line is refused, so no header reads differently here than
    // behind a proxy.
    for (const QByteArray& line : lines)
        if (line.chopped(line.endsWith('\r') ? 1 : 0).contains('\r') || line.contains('\0'))
            return false;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    if (first.size() != 3 || !first.at(2).startsWith("HTTP/1."))
        return false;
    request = HttpRequest{};
    request.method = first.at(0);
    const QByteArray target = first.at(1);
    const qsizetype q = target.indexOf('?');
    request.rawPath = q < 0 ? target : target.left(q);
    request.path = decodeComponent(request.rawPath, false);
    request.rawQuery = q < 0 ? QString() : QString::fromUtf8(target.mid(q + 1));
    if (q >= 0) {
        for (const QByteArray& pair : target.mid(q + 1).split('&')) {
            if (pair.isEmpty())
                continue;
            const qsizetype eq = pair.indexOf('=');
            request.query.append({decodeComponent(eq < 0 ? pair : pair.left(eq), true),
                                  eq < 0 ? QString() : decodeComponent(pair.mid(eq + 1), true)});
        }
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return false;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (request.headers.contains(name))
            request.headers[name] += ", " + value;
        else
            request.headers.insert(name, value);
    }
    const QByteArray connection = request.header("connection").toLower();
    request.keepAlive = first.at(2) == "HTTP/1.1" ? !connection.contains("close") : connection.contains("keep-alive");
    return true;
}

void HttpConnection::onReadyRead()
{
    touch();
    while (_socket && (_state == State::Head || _state == State::Body)) {
        if (_state == State::Head) {
            if (_socket->bytesAvailable() == 0)
                break;
            if (!_headStartMs) {
                _headStartMs = _lastActivityMs;
                watch();
            }
            const QByteArray peeked = _socket->peek(kMaxHead + 4);
            const qsizetype end = peeked.indexOf("\r\n\r\n");
            if (end < 0) {
                if (peeked.size() > kMaxHead)
                    fail(431, "request head too large");
                break;
            }
            _headStartMs = 0;
            if (_refusing) {
                _socket->read(end + 4);
                respondRefusal();
                break;
            }
            if (!parseHead(peeked.left(end), _current)) {
                _socket->read(end + 4);
                fail(400, "malformed request");
                break;
            }
            if (_current.header("upgrade").toLower() == "websocket") {
                // The handshake is read by the websocket server, from the untouched socket.
                _state = State::Busy;
                emit upgradeRequested(this, _current);
                return;
            }
            _socket->read(end + 4);
            // Framing as RFC 9112 has it, with nothing left to guess: a proxy in front that read
            // the body's end elsewhere would otherwise smuggle a request past it. What is refused
            // closes the connection, as the rest of its bytes cannot be told apart.
            const bool hasEncoding = _current.headers.contains("transfer-encoding");
            const bool hasLength = _current.headers.contains("content-length");
            if (hasEncoding && hasLength) {
                fail(400, "Content-Length together with Transfer-Encoding");
                break;
            }
            if (hasEncoding && _current.header("transfer-encoding").toLower() != "chunked") {
                fail(501, "only the chunked transfer coding is understood");
                break;
            }
            _chunked = hasEncoding;
            _chunk = Chunk::Size;
            _chunkLeft = 0;
            _expected = 0;
            if (hasLength) {
                _expected = contentLength(_current.header("content-length"));
                if (_expected < 0) {
                    fail(400, "bad Content-Length");
                    break;
                }
            }
            if (_expected > _limits.maxBodyBytes) {
                _refusedBodyLeft = _expected;
                fail(413, QByteArray("request body exceeds the limit of ") + QByteArray::number(_limits.maxBodyBytes)
                              + " bytes");
                break;
            }
            if (!reserveBody(_expected)) {
                _refusedBodyLeft = _expected;
                fail(503, "too many request bodies are on their way; try again later");
                break;
            }
            if (_current.header("expect").toLower() == "100-continue")
                _socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            _state = State::Body;
        }
        if (_state == State::Body) {
            if (!readBody())
                break;
            _state = State::Busy;
            emit requestReady(this, _current);
        }
    }
    watch();
}

bool HttpConnection::readBody()
{
    if (_chunked)
        return readChunked();
    const qint64 missing = _expected - _current.body.size();
    if (missing > 0)
        _current.body += _socket->read(missing);
    return _current.body.size() == _expected;
}

bool HttpConnection::readChunked()
{
    for (;;) {
        switch (_chunk) {
        case Chunk::Size: {
            const QByteArray peeked = _socket->peek(kMaxChunkLine + 2);
            const qsizetype end = peeked.indexOf("\r\n");
            if (end < 0) {
                if (peeked.size() > kMaxChunkLine)
                    fail(400, "bad chunk size line");
                return false;
            }
            const QByteArray digits = peeked.left(end).split(';').first().trimmed();
            bool ok = false;
            const quint64 size = digits.size() <= 16 ? digits.toULongLong(&ok, 16) : 0;
            if (!ok) {
                fail(400, "bad chunk");
                return false;
            }
            // Compared against what is left, never added to: a size near the top of the range
            // must not wrap around.
            if (size > quint64(_limits.maxBodyBytes - _current.body.size())) {
                fail(413, QByteArray("request body exceeds the limit of ")
                              + QByteArray::number(_limits.maxBodyBytes) + " bytes");
                return false;
            }
            if (!reserveBody(qint64(size))) {
                fail(503, "too many request bodies are on their way; try again later");
                return false;
            }
            _socket->read(end + 2);
            _chunkLeft = size;
            _chunk = size == 0 ? Chunk::Trailer : Chunk::Data;
            break;
        }
        case Chunk::Data: {
            const QByteArray piece = _socket->read(qint64(qMin<quint64>(_chunkLeft, quint64(kReadBuffer))));
            if (piece.isEmpty())
                return false;
            _current.body += piece;
            _chunkLeft -= quint64(piece.size());
            if (_chunkLeft == 0)
                _chunk = Chunk::DataEnd;
            break;
        }
        case Chunk::DataEnd:
            if (_socket->bytesAvailable() < 2)
                return false;
            if (_socket->read(2) != "\r\n") {
                fail(400, "bad chunk");
                return false;
            }
            _chunk = Chunk::Size;
            break;
        case Chunk::Trailer: {
            const QByteArray peeked = _socket->peek(kMaxHead + 4);
            qsizetype end = -1;
            if (peeked.startsWith("\r\n"))
                end = 2;
            else if (const qsizetype e = peeked.indexOf("\r\n\r\n"); e >= 0)
                end = e + 4;
            if (end < 0) {
                if (peeked.size() > kMaxHead)
                    fail(431, "chunk trailer too large");
                return false;
            }
            _socket->read(end);
            return true;
        }
        }
    }
}

QByteArray HttpConnection::headBytes(const HttpResponse& response) const
{
    const bool streamed = bool(response.bodySource);
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : response.headers) {
        // A value from stored data must never split the head into headers of its own.
        if (value.contains('\r') || value.contains('\n')) {
            qCWarning(lcDevServer).noquote() << "header dropped, it holds a line break:" << name;
            continue;
        }
        out += name + ": " + value + "\r\n";
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            hasLength = true;
    }
    if (!hasLength)
        out += "Content-Length: " + QByteArray::number(streamed ? response.bodySourceSize : response.body.size()) + "\r\n";
    out += _current.keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    return out;
}

void HttpConnection::respondCut(const HttpResponse& response, qint64 bodyBytes, bool hang)
{
    if (!_socket || _state == State::Closed)
        return;
    QByteArray out = headBytes(response);
    if (response.bodySource)
        out += response.bodySource(0, int(qMin<qint64>(bodyBytes, response.bodySourceSize)));
    else
        out += response.body.left(bodyBytes);
    _socket->write(out);
    touch();
    _state = State::Closed;
    if (hang)
        return;
    // A close, not a reset: a reset that reaches the client before it has read the cut answer
    // discards that answer, and the client then sends the request again as if nothing had been
    // answered, and gets it whole. A client that takes nothing is cut off after the idle timeout.
    _socket->disconnectFromHost();
    Clock::instance().singleShot(_limits.idleTimeoutMs, this, [this] { abort(); });
}

void HttpConnection::respond(const HttpResponse& response)
{
    if (!_socket || _state == State::Closed)
        return;
    const bool streamed = bool(response.bodySource);
    QByteArray out = headBytes(response);
    const bool withBody = _current.method != "HEAD";
    if (withBody && !streamed)
        out += response.body;
    _current.body.clear();
    releaseBody();
    _socket->write(out);
    touch();
    if (withBody && streamed && response.bodySourceSize > 0) {
        _streaming = response;
        _streamed = 0;
        _state = State::Writing;
        pump();
        return;
    }
    answered();
}

void HttpConnection::pump()
{
    while (_socket && _state == State::Writing && _streamed < _streaming.bodySourceSize
           && _socket->bytesToWrite() < kWriteHighWater) {
        const int n = int(qMin<qint64>(kPiece, _streaming.bodySourceSize - _streamed));
        const QByteArray piece = _streaming.bodySource(_streamed, n);
        if (piece.isEmpty()) {
            // Replaced or removed midway: the promised length can no longer be kept.
            abort();
            return;
        }
        _socket->write(piece);
        _streamed += piece.size();
    }
    if (_socket && _state == State::Writing && _streamed >= _streaming.bodySourceSize) {
        _streaming = HttpResponse{};
        answered();
    }
}

void HttpConnection::onBytesWritten()
{
    touch();
    if (_state != State::Writing || !_socket)
        return;
    if (_streaming.bodySource)
        pump();
    else if (_socket->bytesToWrite() <= kWriteHighWater)
        answered();
}

void HttpConnection::answered()
{
    if (!_current.keepAlive) {
        closeSoon();
        return;
    }
    if (_socket->bytesToWrite() > kWriteHighWater) {
        // The next pipelined request waits until this answer has mostly left.
        _state = State::Writing;
        watch();
        return;
    }
    _state = State::Head;
    _current = HttpRequest{};
    _headStartMs = 0;
    watch();
    if (_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnection::onReadyRead, Qt::QueuedConnection);
}

void HttpConnection::closeSoon()
{
    _state = State::Closed;
    // Unread request bytes would turn the close into a reset that can swallow the answer
    // (a client refused early, say with 413, is often still sending its body and reads the
    // answer only after it): discard what arrives until the declared body is in, or, its
    // length unknown, until the client has been quiet for a moment; at most for the head
    // timeout, then close (a slow sender pauses longer than that moment). A client that takes
    // nothing is cut off after the idle timeout.
    _lingerQuietSinceMs = nowMs();
    auto discard = [this] {
        const qint64 taken = _socket->readAll().size();
        if (_refusedBodyLeft > 0)
            _refusedBodyLeft = qMax<qint64>(0, _refusedBodyLeft - taken);
    };
    QObject::connect(_socket, &QTcpSocket::readyRead, this, [this, discard] {
        if (!_socket)
            return;
        discard();
        _lingerQuietSinceMs = nowMs();
    });
    discard();
    lingerThenClose(nowMs() + _limits.headerTimeoutMs);
}

void HttpConnection::lingerThenClose(qint64 deadlineMs)
{
    nelvik::Clock::instance().singleShot(kLingerMs, this, [this, deadlineMs] {
        if (!_socket)
            return;
        const qint64 now = nowMs();
        const bool bodyComing = _refusedBodyLeft > 0;
        if ((bodyComing || now < _lingerQuietSinceMs + kLingerMs) && now < deadlineMs) {
            lingerThenClose(deadlineMs);
            return;
        }
        _socket->disconnectFromHost();
        nelvik::Clock::instance().singleShot(_limits.idleTimeoutMs, this, [this] { abort(); });
    });
}

} // namespace nelvik::devserver
