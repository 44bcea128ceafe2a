#pragma once
// Watches the raw bytes of one websocket for client frames without a mask, which the
// protocol forbids and Qt's server side lets through. It reads nothing itself: it peeks at
// each arrival just before the websocket reads the socket, and notes afterwards how much of
// what it has seen is still waiting, so every byte is looked at once.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>

namespace nelvik::devserver {

class WebSocketMaskGuard : public QObject {
    Q_OBJECT
public:
    // Connects ahead of the websocket server, so it must be made before the handshake is read.
    explicit WebSocketMaskGuard(QTcpSocket* socket);
    // The handshake is done and a websocket now reads the socket: frames are checked from here on.
    void attach();

signals:
    void unmaskedFrame();

private:
    void beforeRead();
    void afterRead();

    QPointer<QTcpSocket> _socket;
    bool _active = false;
    bool _reported = false;
    qint64 _seenWaiting = 0; // bytes at the front of the socket's buffer already looked at
    QByteArray _header;      // the frame header being collected
    qsizetype _headerSize = 2;
    quint64 _payloadLeft = 0;
};

} // namespace nelvik::devserver
