/*
 * Follows websocket frame boundaries through bytes it peeks at on one socket, and emits
 * unmaskedFrame once, when a frame's mask bit is clear. The constructor hooks readyRead ahead of
 * the websocket's reader. attach, called after the handshake, adds a second hook behind that
 * reader and starts the checks. beforeRead parses from _seenWaiting onward and carries a partial
 * header, or the payload still to skip, from one arrival to the next. afterRead records how much
 * seen data is still unread, so the next pass starts after it.
 */
#include "websocket_mask_guard.h"

namespace nelvik::devserver {

// With the socket as parent, the guard is deleted along with it.
WebSocketMaskGuard::WebSocketMaskGuard(QTcpSocket* socket) : QObject(socket), _socket(socket)
{
    connect(socket, &QTcpSocket::readyRead, this, &WebSocketMaskGuard::beforeRead);
}

void WebSocketMaskGuard::attach()
{
    if (!_socket)
        return;
    // Connected after the websocket's own reader, so it runs once that has taken its bytes.
    connect(_socket, &QTcpSocket::readyRead, this, &WebSocketMaskGuard::afterRead);
    _active = true;
    // Nothing was parsed while inactive, so the look starts at the front of the buffer.
    _seenWaiting = 0;
}

void WebSocketMaskGuard::beforeRead()
{
    if (!_active || _reported || !_socket)
        return;
    // peek leaves every byte in place for the websocket to read.
    const QByteArray waiting = _socket->peek(_socket->bytesAvailable());
    for (qsizetype i = _seenWaiting; i < waiting.size();) {
        // Payload bytes are skipped without being looked at; only headers are parsed.
        if (_payloadLeft > 0) {
            const quint64 skip = qMin<quint64>(_payloadLeft, quint64(waiting.size() - i));
            _payloadLeft -= skip;
            i += qsizetype(skip);
            continue;
        }
        _header += waiting.at(i++);
        if (_header.size() == 2) {
            const auto second = static_cast<unsigned char>(_header.at(1));
            // The mask bit is the top bit of the second header byte.
            if (!(second & 0x80)) {
                _reported = true;
                emit unmaskedFrame();
                return;
            }
            const int length = second & 0x7f;
            // The header is 2 bytes, plus 2 or 8 for an extended length, plus the 4-byte mask. For
            // example, a length field of 127 makes it 14.
            _headerSize = 2 + (length == 126 ? 2 : length == 127 ? 8 : 0) + 4;
        }
        if (_header.size() < 2 || _header.size() < _headerSize)
            continue;
        const auto byte = [&](int k) { return quint64(static_cast<unsigned char>(_header.at(k))); };
        const quint64 length7 = byte(1) & 0x7f;
        if (length7 == 126) {
            // Extended lengths are big-endian.
            _payloadLeft = byte(2) << 8 | byte(3);
        } else if (length7 == 127) {
            _payloadLeft = 0;
            for (int k = 2; k < 10; ++k)
                _payloadLeft = _payloadLeft << 8 | byte(k);
        } else {
            _payloadLeft = length7;
        }
        // Resets the header state for the next frame.
        _header.clear();
        _headerSize = 2;
    }
    _seenWaiting = waiting.size();
}

void WebSocketMaskGuard::afterRead()
{
    // What the websocket left unread has all been seen already.
    if (_socket)
        _seenWaiting = _socket->bytesAvailable();
}

} // namespace nelvik::devserver
