#pragma once
// A websocket peer that records what the client sends and answers only what a test tells it
// to: the unanswered heartbeat, the join that never gets a reply and the binding ids that the
// dev server does not let a test choose. Messages use the [join_ref, ref, topic, event, payload]
// framing.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWebSocket>
#include <QWebSocketServer>

#include "nelvik/test/await.h"

namespace nelvik::test {

class ScriptedSocketServer : public QObject {
    Q_OBJECT
public:
    struct Message {
        QJsonValue joinRef;
        QString ref;
        QString topic;
        QString event;
        QJsonObject payload;
    };

    ScriptedSocketServer() : _server(QStringLiteral("scripted"), QWebSocketServer::NonSecureMode)
    {
        _server.listen(QHostAddress::LocalHost, 0);
        connect(&_server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket* socket = _server.nextPendingConnection()) {
                ++connections;
                _socket = socket;
                connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
                    const QJsonArray a = QJsonDocument::fromJson(text.toUtf8()).array();
                    received.append(Message{a.at(0), a.at(1).toString(), a.at(2).toString(), a.at(3).toString(),
                                            a.at(4).toObject()});
                });
            }
        });
    }

    quint16 port() const { return _server.serverPort(); }
    bool hasClient() const { return _socket && _socket->state() == QAbstractSocket::ConnectedState; }

    QList<Message> received;
    int connections = 0;

    QList<Message> withEvent(const QString& event) const
    {
        QList<Message> out;
        for (const Message& m : received) {
            if (m.event == event)
                out.append(m);
        }
        return out;
    }

    void send(const QJsonValue& joinRef, const QJsonValue& ref, const QString& topic, const QString& event,
              const QJsonObject& payload)
    {
        if (_socket)
            _socket->sendTextMessage(QString::fromUtf8(
                QJsonDocument(QJsonArray{joinRef, ref, topic, event, payload}).toJson(QJsonDocument::Compact)));
    }
    void reply(const Message& to, const QString& status, const QJsonObject& response)
    {
        send(to.joinRef, to.ref, to.topic, QStringLiteral("phx_reply"),
             QJsonObject{{QStringLiteral("status"), status}, {QStringLiteral("response"), response}});
    }
    // Confirms a join, giving the bindings the ids `firstId`, `firstId + 1`, ...
    void acceptJoin(const Message& join, int firstId)
    {
        QJsonArray confirmed;
        const QJsonArray asked = join.payload.value("config").toObject().value("postgres_changes").toArray();
        for (qsizetype i = 0; i < asked.size(); ++i) {
            QJsonObject entry = asked.at(i).toObject();
            entry.insert(QStringLiteral("id"), firstId + int(i));
            confirmed.append(entry);
        }
        reply(join, QStringLiteral("ok"), QJsonObject{{QStringLiteral("postgres_changes"), confirmed}});
    }
    // Pings the client and waits for its pong. Frames are handled in order on both sides, so
    // by then the client has handled everything sent before, and whatever it sent before its
    // pong has been received. False when no client answers.
    bool roundTrip()
    {
        if (!_socket)
            return false;
        const QByteArray marker = QByteArray::number(++_pings);
        bool answered = false;
        const auto connection = connect(_socket, &QWebSocket::pong, this,
                                        [&](quint64, const QByteArray& payload) { answered = answered || payload == marker; });
        _socket->ping(marker);
        spinUntil([&] { return answered || !hasClient(); });
        disconnect(connection);
        return answered;
    }
    void pushChange(const Message& join, const QJsonArray& ids, const QString& type, const QJsonObject& record)
    {
        send(join.joinRef, QJsonValue::Null, join.topic, QStringLiteral("postgres_changes"),
             QJsonObject{{QStringLiteral("ids"), ids},
                         {QStringLiteral("data"), QJsonObject{{QStringLiteral("type"), type},
                                                              {QStringLiteral("schema"), "public"},
                                                              {QStringLiteral("table"), "messages"},
                                                              {QStringLiteral("commit_timestamp"), "2026-12-15T08:00:00Z"},
                                                              {QStringLiteral("record"), record}}}});
    }

private:
    QWebSocketServer _server;
    QPointer<QWebSocket> _socket;
    int _pings = 0;
};

} // namespace nelvik::test
