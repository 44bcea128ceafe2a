/*
 * Holds the private state of the realtime client and of its channels. Each channel reaches the
 * client's socket, ref counter and reply table through cd(), which gives null once the client is
 * gone. Timer ids are Clock handles, where zero means no timer.
 */
#pragma once
// State shared by the realtime client and its channels.

#include "nelvik/backend/realtime_channel.h"
#include "nelvik/backend/realtime_client.h"
#include "nelvik/core/clock.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWebSocket>

#include <functional>
#include <vector>

namespace nelvik::backend {

struct RealtimeClient::Private {
    enum class SocketState { Closed, Connecting, Open };

    RealtimeClient* q = nullptr;
    QPointer<BackendClient> backend;
    RealtimeOptions options;
    QWebSocket* socket = nullptr;
    SocketState socketState = SocketState::Closed;
    bool wantConnected = false;
    int reconnectTries = 0;
    // These are Clock ids. Zero means none pending, and the code resets them to zero when a timer
    // fires or is cancelled.
    std::uint64_t reconnectTimer = 0;
    std::uint64_t connectTimer = 0;
    RepeatingTimer heartbeat;
    // This is the ref of the unanswered heartbeat, or empty when none is outstanding.
    QString pendingHeartbeat;
    // The counter is shared by every message on the socket. nextRef pre-increments it, so the
    // first ref is "1".
    int lastRef = 0;
    QString token;
    QList<QPointer<RealtimeChannel>> channels;
    // One-shot reply handlers are keyed by message ref. They are dropped whenever the socket is
    // released.
    QHash<QString, std::function<void(const QJsonObject& payload)>> replies;

    QString nextRef() { return QString::number(++lastRef); }
    // Both checks are needed: the state can say Open only while a socket object exists.
    bool isOpen() const { return socketState == SocketState::Open && socket; }
    bool send(const QJsonObject& message);
    int backoff(int attempt) const;
    void ensureConnected();
    void createSocket();
    void onOpen();
    void onLost(const QString& why);
    // Lets go of the socket (closing it, or aborting a dead one) and the state tied to it;
    // gives whether it was open.
    bool releaseSocket(bool abort);
    void onText(const QString& text);
    void onHeartbeat();
    void disconnectIfIdle();
    void takeOverTopic(RealtimeChannel* joining);
};

struct RealtimeChannel::Private {
    struct Binding {
        PostgresChangesFilter filter;
        ChangeCallback callback;
        QPointer<const QObject> context;
        // This flag is kept beside the QPointer because a QPointer reads null both when no context
        // was given and after the context has been destroyed.
        bool hasContext = false;
        int serverId = -1;
    };

    RealtimeChannel* q = nullptr;
    QPointer<RealtimeClient> client;
    QString name;
    std::vector<Binding> bindings;
    StatusCallback status;
    QPointer<const QObject> statusContext;
    // This follows the same rule as hasContext: the flag distinguishes "no status context" from
    // "context destroyed".
    bool hasStatusContext = false;
    State state = State::Closed;
    bool wantJoined = false;
    bool joinSent = false;
    QString joinRef;
    std::uint64_t joinTimer = 0;
    std::uint64_t rejoinTimer = 0;
    int rejoinTries = 0;

    // This gives null once the client has been deleted, so callers must check before use.
    RealtimeClient::Private* cd() const { return client ? client->d.get() : nullptr; }
    void report(Status s, const QString& error = {});
    void join();
    void sendJoin();
    void onJoinReply(const QString& ref, const QJsonObject& payload);
    void onJoinTimeout(const QString& ref);
    void scheduleRejoin();
    void cancelTimers();
    void handle(const QString& event, const QJsonObject& payload, const QString& messageJoinRef);
    void onSocketOpen();
    void onSocketLost();
    void pushToken(const QString& token);
};

} // namespace nelvik::backend
