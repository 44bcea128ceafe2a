#pragma once
// Row changes over websockets, in the Phoenix channel protocol (vsn 1.0.0 objects, or the
// 2.0.0 array form): phx_join with postgres_changes bindings, heartbeats, access_token
// updates, phx_leave, system messages, and a postgres_changes event to every channel whose
// binding matches a changed row. A socket is bounded in what it may hold: messages and
// frames in size, channels and bindings in number, its unsent events in bytes (a reader
// that falls that far behind is dropped), and its silence by the heartbeat timeout.
//
// Each channel reads as the session of its join's access token (or of a later access_token
// message); without one it reads as the socket's key. An insert or update reaches a channel
// only when that session may read the row now (ReadRules). As hosted with row-level rules, a
// delete is not checked against the rules (the row is gone) but its old record carries only
// the row's id; a filter still decides on the whole old row.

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
    // Checks an access token: returns an empty text and sets `caller` when it is acceptable,
    // else the reason.
    using TokenCheck = std::function<QString(const QString& token, Caller* caller)>;
    // Whether the caller may read the changed row as it is stored now.
    using ReadCheck = std::function<bool(const Caller& caller, const RowChange& change)>;

    // `silenceTimeoutMs`: a socket that sends nothing for this long is closed. `serviceKey`:
    // the key that, as the socket's apikey, reads as the service.
    RealtimeHub(TokenCheck tokenCheck, ReadCheck readCheck, QString serviceKey, int silenceTimeoutMs,
                QObject* parent = nullptr);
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
        Caller reader; // whose read rules decide what the channel is sent
    };
    struct Session {
        QPointer<QWebSocket> socket;
        bool arrays = false; // the 2.0.0 serializer
        Caller keyReader;    // the socket's apikey: the service key, or no session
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
    ReadCheck _readCheck;
    QString _serviceKey;
    int _silenceTimeoutMs;
    RepeatingTimer _silenceCheck;
    QHash<QWebSocket*, Session*> _sessions;
    qint64 _nextBindingId = 1;
    int _failJoins = 0;
    QString _failReason;
    int _silentJoins = 0;
};

} // namespace nelvik::devserver
