#include "http_connection.h"

#include <QJsonDocument>

#include <algorithm>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>

namespace nelvik::devserver {

namespace {

constexpr qsizetype kMaxHead = 64 * 1024;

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
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Entity";
    case 426: return "Upgrade Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

} // namespace

HttpConnection::HttpConnection(QTcpSocket* socket, qint64 maxBody, QObject* parent)
    : QObject(parent), _socket(socket), _maxBody(maxBody)
{
    socket->setParent(this);
    // Small answers and realtime frames go out at once instead of waiting for an ACK.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        _state = State::Closed;
        deleteLater();
    });
}

QTcpSocket* HttpConnection::takeSocket()
{
    QTcpSocket* socket = _socket;
    if (socket) {
        socket->disconnect(this);
        socket->setParent(nullptr);
    }
    _socket = nullptr;
    _state = State::Closed;
    deleteLater();
    return socket;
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
    while (_socket && (_state == State::Head || _state == State::Body)) {
        if (_state == State::Head) {
            const QByteArray peeked = _socket->peek(kMaxHead + 4);
            const qsizetype end = peeked.indexOf("\r\n\r\n");
            if (end < 0) {
                if (peeked.size() > kMaxHead)
                    fail(431, "request head too large");
                return;
            }
            if (!parseHead(peeked.left(end), _current)) {
                _socket->read(end + 4);
                fail(400, "malformed request");
                return;
            }
            if (_current.header("upgrade").toLower() == "websocket") {
                // The handshake is read by the websocket server, from the untouched socket.
                _state = State::Busy;
                emit upgradeRequested(this, _current);
                return;
            }
            _socket->read(end + 4);
            _chunked = _current.header("transfer-encoding").toLower().contains("chunked");
            _chunkBuffer.clear();
            _expected = 0;
            if (!_chunked && _current.headers.contains("content-length")) {
                bool ok = false;
                _expected = _current.header("content-length").toLongLong(&ok);
                if (!ok || _expected < 0) {
                    fail(400, "bad Content-Length");
                    return;
                }
            }
            if (_expected > _maxBody) {
                fail(413, QByteArray("request body exceeds the limit of ") + QByteArray::number(_maxBody) + " bytes");
                return;
            }
            if (_current.header("expect").toLower() == "100-continue")
                _socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            _state = State::Body;
        }
        if (_state == State::Body) {
            if (!readBody())
                return;
            _state = State::Busy;
            emit requestReady(this, _current);
        }
    }
}

bool HttpConnection::readBody()
{
    if (!_chunked) {
        const qint64 missing = _expected - _current.body.size();
        if (missing > 0)
            _current.body += _socket->read(missing);
        return _current.body.size() == _expected;
    }
    _chunkBuffer += _socket->readAll();
    for (;;) {
        const qsizetype lineEnd = _chunkBuffer.indexOf("\r\n");
        if (lineEnd < 0)
            return false;
        bool ok = false;
        const qint64 size = _chunkBuffer.left(lineEnd).split(';').first().trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0) {
            fail(400, "bad chunk");
            return false;
        }
        if (size == 0) {
            // The trailer ends with an empty line; whatever follows is the next request,
            // which a chunked client does not pipeline here.
            const QByteArray trailer = _chunkBuffer.mid(lineEnd + 2);
            return trailer.startsWith("\r\n") || trailer.contains("\r\n\r\n");
        }
        if (_current.body.size() + size > _maxBody) {
            fail(413, QByteArray("request body exceeds the limit of ") + QByteArray::number(_maxBody) + " bytes");
            return false;
        }
        if (_chunkBuffer.size() < lineEnd + 2 + size + 2)
            return false;
        _current.body += _chunkBuffer.mid(lineEnd + 2, size);
        _chunkBuffer.remove(0, lineEnd + 2 + size + 2);
    }
}

void HttpConnection::respondCut(const HttpResponse& response, qint64 bodyBytes, bool hang)
{
    if (!_socket || _state == State::Closed)
        return;
    HttpResponse head = response;
    head.body.clear();
    if (std::none_of(head.headers.cbegin(), head.headers.cend(), [](const auto& h) {
            return h.first.compare("Content-Length", Qt::CaseInsensitive) == 0;
        }))
        head.addHeader("Content-Length", QByteArray::number(response.body.size()));
    _socket->write(headBytes(head));
    _socket->write(response.body.left(bodyBytes));
    _state = State::Closed;
    if (hang)
        return;
    _socket->flush();
    QTimer::singleShot(100, this, [this] {
        if (_socket)
            _socket->abort();
    });
}

QByteArray HttpConnection::headBytes(const HttpResponse& response) const
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : response.headers) {
        out += name + ": " + value + "\r\n";
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            hasLength = true;
    }
    if (!hasLength)
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += _current.keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    return out;
}

void HttpConnection::respond(const HttpResponse& response)
{
    if (!_socket || _state == State::Closed)
        return;
    QByteArray out = headBytes(response);
    if (_current.method != "HEAD")
        out += response.body;
    _socket->write(out);
    if (!_current.keepAlive) {
        _state = State::Closed;
        // Unread request bytes would turn the close into a reset that can swallow the answer:
        // discard what still arrives for a moment, then close.
        QObject::connect(_socket, &QTcpSocket::readyRead, this, [this] {
            if (_socket)
                _socket->readAll();
        });
        _socket->readAll();
        QTimer::singleShot(300, this, [this] {
            if (_socket)
                _socket->disconnectFromHost();
        });
        return;
    }
    _state = State::Head;
    _current = HttpRequest{};
    if (_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnection::onReadyRead, Qt::QueuedConnection);
}

} // namespace nelvik::devserver
