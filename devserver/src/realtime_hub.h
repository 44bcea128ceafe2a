#pragma once
// Row changes over websockets, in the Phoenix channel protocol (vsn 1.0.0 objects, or the
// 2.0.0 array form): phx_join with postgres_changes bindings, heartbeats, access_token
// updates, phx_leave, system messages, and a postgres_changes event to every channel whose
// binding matches a changed row. A socket is bounded in what it may hold: messages and
// frames in size, channels and bindings in number, its unsent events in bytes (a reader
// that falls that far behind is dropped), and its silence by the heartbeat timeout.

#include "row_change.h"

#include "nelvik/core/clock.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWebSocket>

#include <functional>

namespace nelvik::devserver {

class RealtimeHub : public QObject {
    Q_OBJECT
public:
    // Checks a join's access token: returns an empty text when it is acceptable, else the reason.
    using TokenCheck = std::function<QString(const QString& token)>;

    // `silenceTimeoutMs`: a socket that sends nothing for this long is closed.
    RealtimeHub(TokenCheck tokenCheck, int silenceTimeoutMs, QObject* parent = nullptr);
    ~RealtimeHub() override;

    void addSocket(QWebSocket* socket);
    void broadcast(const RowChange& change);
    void dropAll();
    int openCount() const { return int(_sessions.size()); }
    // The topics joined now, over every socket, sorted (one entry per socket that joined it).
    QStringList joinedTopics() const;

    void failNextJoins(int count, const QString& reason);
    void timeOutNextJoins(int count);
    void clearFaults();

private:
    struct Filter {
        QString column;
        QString op;
        QStringList values;
    };
    struct Binding {
        qint64 id = 0;
        QString event;
        QString schema;
        QString table;
        QString filterText;
        std::optional<Filter> filter;
    };
    struct Channel {
        QString topic;
        QString joinRef;
        QList<Binding> bindings;
    };
    struct Session {
        QPointer<QWebSocket> socket;
        bool arrays = false; // the 2.0.0 serializer
        QHash<QString, Channel> channels;
        qint64 lastHeardMs = 0;
        bool dropped = false; // fell too far behind; its abort is on the way
    };

    void onMessage(Session* session, const QString& text);
    void closeSilent();
    // False (and the socket dropped) when the reader is too far behind to be sent more.
    bool canSend(Session* session);
    void send(Session* session, const QJsonValue& joinRef, const QJsonValue& ref, const QString& topic,
              const QString& event, const QJsonObject& payload);
    void reply(Session* session, const QJsonValue& joinRef, const QJsonValue& ref, const QString& topic,
               const QString& status, const QJsonObject& response);
    void join(Session* session, const QJsonValue& joinRef, const QJsonValue& ref, const QString& topic,
              const QJsonObject& payload);
    static bool matches(const Binding& binding, const RowChange& change);
    static std::optional<Filter> parseFilter(const QString& table, const QString& text, QString* error);

    TokenCheck _tokenCheck;
    int _silenceTimeoutMs;
    RepeatingTimer _silenceCheck;
    QHash<QWebSocket*, Session*> _sessions;
    qint64 _nextBindingId = 1;
    int _failJoins = 0;
    QString _failReason;
    int _silentJoins = 0;
};

} // namespace nelvik::devserver
