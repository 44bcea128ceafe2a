#pragma once
// One realtime channel: row-change bindings of the database, joined over the shared socket.
//
//   auto* ch = client.channel("room_" + roomId);
//   ch->onPostgresChanges({.event = "INSERT", .schema = "public", .table = "messages",
//                          .filter = "room_id=eq." + roomId},
//                         [](const QJsonObject& payload) { payload["new"] ... }, this)
//     .subscribe([](RealtimeChannel::Status status, const QString& error) { ... }, this);
//   ...
//   client.removeChannel(ch);
//
// The payload of a change is {schema, table, commit_timestamp, eventType, new, old, errors}.
// The status callback reports each transition: Subscribed when the server confirmed every
// binding; ChannelError (with a text) when the server refused the join or the channel failed
// later; TimedOut when no answer came in time; Closed after unsubscribe or when the server
// closed it. After an error, a time-out or a dropped socket the channel rejoins by itself
// with backoff (and reports Subscribed again when that works).

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace nelvik::backend {

class RealtimeClient;

struct PostgresChangesFilter {
    QString event = QStringLiteral("*"); // "INSERT", "UPDATE", "DELETE" or "*"
    QString schema = QStringLiteral("public");
    QString table;
    QString filter; // "column=eq.value"; empty for every row
};

class RealtimeChannel : public QObject {
    Q_OBJECT
public:
    enum class Status { Subscribed, TimedOut, Closed, ChannelError };
    Q_ENUM(Status)
    using ChangeCallback = std::function<void(const QJsonObject& payload)>;
    using StatusCallback = std::function<void(Status status, const QString& error)>;

    ~RealtimeChannel() override;

    // Adds a binding before subscribe(). The callback is skipped once `context` (if given)
    // is destroyed or no longer shown (a page leaving, a dialog removed: nelvik/core/guard.h).
    RealtimeChannel& onPostgresChanges(const PostgresChangesFilter& filter, ChangeCallback callback,
                                       const QObject* context = nullptr);
    // Joins the channel (connecting the socket when needed). Calling it twice does nothing.
    RealtimeChannel& subscribe(StatusCallback callback = {}, const QObject* context = nullptr);
    // Leaves the channel; the status callback gets Closed. The channel can be subscribed again.
    void unsubscribe();

    // "room_42"; the wire topic is "realtime:" + name.
    const QString& name() const;
    QString topic() const;
    // The state seen by the client.
    enum class State { Closed, Joining, Joined, Leaving, Errored };
    State state() const;

private:
    friend class RealtimeClient;
    struct Private;
    RealtimeChannel(RealtimeClient* client, const QString& name);
    std::unique_ptr<Private> d;
};

} // namespace nelvik::backend
