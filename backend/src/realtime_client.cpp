/*
 * Runs one WebSocket shared by all realtime channels and routes traffic between it and them.
 * ensureConnected first awaits a fresh access token in a detached coroutine, then createSocket
 * opens the socket. onOpen starts the heartbeat and tells each channel. onLost releases the
 * socket, tells each channel, and schedules a reconnect with backoff while wantConnected is set.
 * onText decodes incoming frames. Replies are matched by ref against the pending heartbeat or the
 * one-shot handlers in replies; other events go to every channel whose topic matches. Removing the
 * last channel closes the socket through disconnectIfIdle.
 */
#include "nelvik/backend/realtime_client.h"

#include "logging.h"
#include "nelvik/backend/backend_client.h"
#include "realtime_internal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QUrlQuery>

namespace nelvik::backend {

// The client is parented to the BackendClient, so Qt deletes it together with that object. The
// token starts as the publishable key until setAuth or a fetched access token replaces it.
RealtimeClient::RealtimeClient(BackendClient* client, const RealtimeOptions& options)
    : QObject(client), d(std::make_unique<Private>())
{
    d->q = this;
    d->backend = client;
    d->options = options;
    // backoff() indexes steps.size() - 1, so an empty list would underflow. A single 1000 ms step
    // is used instead.
    if (d->options.backoffMs.empty())
        d->options.backoffMs = {1'000};
    d->token = client->publishableKey();
}

// The timers are cancelled first because their lambdas capture this and would otherwise run
// against a destroyed object.
RealtimeClient::~RealtimeClient()
{
    d->wantConnected = false;
    if (d->reconnectTimer)
        Clock::instance().cancel(d->reconnectTimer);
    if (d->connectTimer)
        Clock::instance().cancel(d->connectTimer);
    d->heartbeat.stop();
    // Channels unlist themselves when deleted, so delete from a copy.
    const auto all = std::exchange(d->channels, {});
    for (const auto& channel : all)
        delete channel.data();
    if (d->socket) {
        // The socket is disconnected from this before abort() so that its disconnected signal
        // cannot reach onLost during teardown.
        d->socket->disconnect(this);
        d->socket->abort();
        delete d->socket;
        d->socket = nullptr;
    }
}

// The path gets "/websocket" appended, and the query carries the publishable key and the protocol
// version, never the user token. For example, a realtime URL with path "/rt" gives
// "/rt/websocket?apikey=...&vsn=...". Without a backend, an empty URL with path "/websocket"
// results.
QUrl RealtimeClient::endpointUrl() const
{
    QUrl url = d->backend ? d->backend->realtimeUrl() : QUrl();
    url.setPath(url.path() + QStringLiteral("/websocket"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("apikey"), d->backend ? d->backend->publishableKey() : QString());
    query.addQueryItem(QStringLiteral("vsn"), d->options.protocolVersion);
    url.setQuery(query);
    return url;
}

bool RealtimeClient::isConnected() const
{
    return d->isOpen();
}

// Every call creates and lists a new channel, even if the name is already in use. Channels sharing
// a topic are sorted out later by takeOverTopic.
RealtimeChannel* RealtimeClient::channel(const QString& name)
{
    auto* channel = new RealtimeChannel(this, name);
    d->channels.append(channel);
    return channel;
}

// Null or unlisted channels are ignored, so removing the same channel twice does nothing. Bindings
// and the status callback are cleared before deleteLater, so events that arrive before the
// deferred delete reach no user callback. After that the socket may close if no channels remain.
void RealtimeClient::removeChannel(RealtimeChannel* channel)
{
    if (!channel || !d->channels.contains(channel))
        return;
    channel->unsubscribe();
    channel->d->bindings.clear();
    channel->d->status = nullptr;
    d->channels.removeAll(channel);
    channel->deleteLater();
    d->disconnectIfIdle();
}

void RealtimeClient::removeAllChannels()
{
    // This iterates a copy because removeChannel edits d->channels.
    const auto all = d->channels;
    for (const auto& channel : all)
        removeChannel(channel.data());
}

QList<RealtimeChannel*> RealtimeClient::channels() const
{
    QList<RealtimeChannel*> out;
    // Entries whose QPointer has gone null are skipped.
    for (const auto& channel : d->channels) {
        if (channel)
            out.append(channel.data());
    }
    return out;
}

void RealtimeClient::setAuth(const QString& accessToken)
{
    // An empty or unchanged token is ignored, so repeated calls with the same session do not
    // re-push it to every channel.
    if (accessToken.isEmpty() || accessToken == d->token)
        return;
    d->token = accessToken;
    // The new token is kept for later joins and is also pushed to each live channel.
    for (const auto& channel : std::as_const(d->channels)) {
        if (channel)
            channel->d->pushToken(accessToken);
    }
}

void RealtimeClient::simulateConnectionLoss()
{
    // Aborting makes the socket emit its usual disconnected signal, which feeds the handlers in
    // createSocket the same way a real drop would.
    if (d->socket)
        d->socket->abort();
}

// --- socket -------------------------------------------------------------------------------

bool RealtimeClient::Private::send(const QJsonObject& message)
{
    // Nothing is queued while the socket is not open: the message is dropped and false is
    // returned, so callers must check the result.
    if (!isOpen())
        return false;
    QJsonDocument doc;
    // "1.0.0" sends the object as it is. Any other version sends the array [join_ref, ref, topic,
    // event, payload] with missing refs as null. For example, a heartbeat becomes
    // [null,"7","phoenix","heartbeat",{}].
    if (options.protocolVersion == QLatin1String("1.0.0")) {
        doc = QJsonDocument(message);
    } else {
        auto orNull = [&message](const char* key) {
            const QJsonValue v = message.value(QLatin1String(key));
            return v.isUndefined() ? QJsonValue(QJsonValue::Null) : v;
        };
        doc = QJsonDocument(QJsonArray{orNull("join_ref"), orNull("ref"), message.value(QStringLiteral("topic")),
                                       message.value(QStringLiteral("event")), message.value(QStringLiteral("payload"))});
    }
    socket->sendTextMessage(QString::fromUtf8(doc.toJson(QJsonDocument::Compact)));
    return true;
}

int RealtimeClient::Private::backoff(int attempt) const
{
    const auto& steps = options.backoffMs;
    // The attempt is clamped into [0, size - 1]. With backoffMs {1000, 2000, 5000}, attempt 0
    // gives 1000, attempt 1 gives 2000, attempt 7 gives 5000, and a negative attempt gives 1000.
    const std::size_t index = std::min<std::size_t>(static_cast<std::size_t>(std::max(attempt, 0)), steps.size() - 1);
    return steps[index];
}

void RealtimeClient::Private::ensureConnected()
{
    // wantConnected is set even when returning early, so a later loss still reconnects. The call
    // does nothing while a socket is connecting or open, or while a reconnect is pending.
    wantConnected = true;
    if (socketState != SocketState::Closed || reconnectTimer)
        return;
    socketState = SocketState::Connecting;
    // The join carries the user's token, so wait for the stored session (and a due refresh).
    [](QPointer<RealtimeClient> self) -> Task<void> {
        QString token;
        // A failed token fetch is only logged, and the socket then opens with the token already
        // stored.
        try {
            if (self && self->d->backend) {
                const std::optional<QString> t = co_await self->d->backend->auth().accessToken();
                if (t)
                    token = *t;
            }
        } catch (const std::exception& e) {
            qCDebug(lcRealtime) << "no fresh token for the socket:" << e.what();
        }
        // State can change during the await: the client may be deleted, disconnectIfIdle may reset
        // the state to Closed, or a socket may already exist. In any of these cases this attempt
        // is abandoned.
        if (!self || !self->d->wantConnected || self->d->socketState != SocketState::Connecting || self->d->socket)
            co_return;
        if (!token.isEmpty())
            self->d->token = token;
        self->d->createSocket();
    }(q).detach();
}

void RealtimeClient::Private::createSocket()
{
    // Each handler captures s and acts only while s is still the current socket. releaseSocket
    // nulls socket but deletes the old one later, so late signals from it are dropped.
    socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, q);
    QWebSocket* s = socket;
    QObject::connect(s, &QWebSocket::connected, q, [this, s] {
        if (s == socket)
            onOpen();
    });
    QObject::connect(s, &QWebSocket::disconnected, q, [this, s] {
        if (s == socket)
            onLost(s->closeReason().isEmpty() ? QStringLiteral("connection closed") : s->closeReason());
    });
    // Errors count only during Connecting. Once open, a failure is handled through the
    // disconnected signal instead.
    QObject::connect(s, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), q, [this, s](QAbstractSocket::SocketError) {
        if (s == socket && socketState == SocketState::Connecting)
            onLost(s->errorString());
    });
    QObject::connect(s, &QWebSocket::textMessageReceived, q, [this, s](const QString& text) {
        if (s == socket)
            onText(text);
    });
    // The query is stripped so that the API key does not appear in the log.
    qCDebug(lcRealtime) << "connecting to" << q->endpointUrl().adjusted(QUrl::RemoveQuery);
    // A peer that accepts the connection but never finishes the handshake counts as lost.
    connectTimer = Clock::instance().singleShot(options.joinTimeoutMs, q, [this, s] {
        // Zero means no timer is pending, so onOpen and onLost will not try to cancel a timer that
        // has already fired.
        connectTimer = 0;
        if (s == socket && socketState == SocketState::Connecting)
            onLost(QStringLiteral("connection timed out"));
    });
    socket->open(q->endpointUrl());
}

void RealtimeClient::Private::onOpen()
{
    // A completed handshake stops the timeout from declaring this socket lost.
    if (connectTimer) {
        Clock::instance().cancel(connectTimer);
        connectTimer = 0;
    }
    socketState = SocketState::Open;
    // After a successful open, the next loss starts again from the first backoff step.
    reconnectTries = 0;
    pendingHeartbeat.clear();
    heartbeat.start(options.heartbeatIntervalMs, [this] { onHeartbeat(); });
    qCDebug(lcRealtime) << "socket open";
    // This iterates a copy because channel handlers may add or remove channels.
    const auto all = channels;
    for (const auto& channel : all) {
        if (channel)
            channel->d->onSocketOpen();
    }
    emit q->connected();
}

void RealtimeClient::Private::onLost(const QString& why)
{
    // The error and disconnected signals can both fire for one failure. Since releaseSocket nulls
    // socket, only the first report is handled.
    if (!socket)
        return;
    qCDebug(lcRealtime) << "socket lost:" << why;
    const bool wasOpen = releaseSocket(/*abort=*/true);
    const auto all = channels;
    for (const auto& channel : all) {
        if (channel)
            channel->d->onSocketLost();
    }
    // A connect attempt that never opened does not emit disconnected, because connected was never
    // emitted for it.
    if (wasOpen)
        emit q->disconnected();
    if (!wantConnected)
        return;
    // The counter grows with each loss until onOpen resets it. With {1000, 2000}, successive
    // failed attempts wait 1000, 2000, 2000 ms.
    const int delay = backoff(reconnectTries++);
    qCDebug(lcRealtime) << "reconnecting in" << delay << "ms";
    reconnectTimer = Clock::instance().singleShot(delay, q, [this] {
        // This is cleared before ensureConnected, which returns early while reconnectTimer is
        // non-zero.
        reconnectTimer = 0;
        if (wantConnected)
            ensureConnected();
    });
}

bool RealtimeClient::Private::releaseSocket(bool abort)
{
    // The caller must ensure socket is non-null. It is detached from q before closing so that its
    // signals cannot re-enter onLost.
    QWebSocket* old = socket;
    socket = nullptr;
    old->disconnect(q);
    if (abort)
        old->abort();
    else
        old->close();
    old->deleteLater();
    const bool wasOpen = socketState == SocketState::Open;
    socketState = SocketState::Closed;
    heartbeat.stop();
    pendingHeartbeat.clear();
    // Outstanding reply handlers are discarded and never called; replies to them on a new socket
    // find nothing.
    replies.clear();
    return wasOpen;
}

void RealtimeClient::Private::onHeartbeat()
{
    if (!isOpen())
        return;
    // Only one heartbeat is in flight at a time. If its reply has not arrived by the next tick,
    // the socket is declared lost.
    if (!pendingHeartbeat.isEmpty()) {
        // The last heartbeat went unanswered: the connection is dead even if TCP has not noticed.
        onLost(QStringLiteral("heartbeat timeout"));
        return;
    }
    // The ref is kept so that onText can recognise the matching phx_reply.
    pendingHeartbeat = nextRef();
    send(QJsonObject{{QStringLiteral("topic"), QStringLiteral("phoenix")},
                     {QStringLiteral("event"), QStringLiteral("heartbeat")},
                     {QStringLiteral("payload"), QJsonObject()},
                     {QStringLiteral("ref"), pendingHeartbeat}});
}

void RealtimeClient::Private::onText(const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    QJsonObject message;
    // Only a five-element array counts as the array form. Any other array, or unparsable text, is
    // logged and dropped.
    if (doc.isArray() && doc.array().size() == 5) {
        const QJsonArray a = doc.array();
        message = QJsonObject{{QStringLiteral("join_ref"), a.at(0)}, {QStringLiteral("ref"), a.at(1)},
                              {QStringLiteral("topic"), a.at(2)}, {QStringLiteral("event"), a.at(3)},
                              {QStringLiteral("payload"), a.at(4)}};
    } else if (doc.isObject()) {
        message = doc.object();
    } else {
        qCWarning(lcRealtime) << "unreadable realtime message ignored:" << error.errorString();
        return;
    }
    const QString topic = message.value(QStringLiteral("topic")).toString();
    const QString event = message.value(QStringLiteral("event")).toString();
    const QJsonObject payload = message.value(QStringLiteral("payload")).toObject();
    const QJsonValue refValue = message.value(QStringLiteral("ref"));
    // Numeric refs are turned into integer strings, so a ref of 7 and a ref of "7" both match the
    // stored "7".
    const QString ref = refValue.isDouble() ? QString::number(refValue.toInteger()) : refValue.toString();
    const QJsonValue joinRefValue = message.value(QStringLiteral("join_ref"));
    const QString joinRef = joinRefValue.isDouble() ? QString::number(joinRefValue.toInteger()) : joinRefValue.toString();

    if (event == QLatin1String("phx_reply")) {
        if (!ref.isEmpty() && ref == pendingHeartbeat) {
            pendingHeartbeat.clear();
            return;
        }
        // take() removes the handler, so each handler runs at most once. A reply with an unknown
        // ref is ignored.
        if (auto handler = replies.take(ref))
            handler(payload);
        return;
    }
    // Every channel with a matching topic gets the event. A copy is used because the handlers may
    // change the list.
    const auto all = channels;
    for (const auto& channel : all) {
        if (channel && channel->topic() == topic)
            channel->d->handle(event, payload, joinRef);
    }
}

// The first loop returns if any channel still wants to be joined. The socket is closed only when
// the channel list is empty.
void RealtimeClient::Private::disconnectIfIdle()
{
    for (const auto& channel : std::as_const(channels)) {
        if (channel && channel->d->wantJoined)
            return;
    }
    if (!channels.isEmpty())
        return;
    // Clearing wantConnected stops onLost from scheduling reconnects.
    wantConnected = false;
    if (reconnectTimer) {
        Clock::instance().cancel(reconnectTimer);
        reconnectTimer = 0;
    }
    if (socket) {
        qCDebug(lcRealtime) << "last channel removed; closing the socket";
        // This is a graceful close, not an abort. disconnected is emitted only if the socket had
        // been open.
        if (releaseSocket(/*abort=*/false))
            emit q->disconnected();
    } else {
        // Resetting to Closed makes a connect coroutine that is still waiting for its token give
        // up at its recheck.
        socketState = SocketState::Closed;
    }
}

void RealtimeClient::Private::takeOverTopic(RealtimeChannel* joining)
{
    const auto all = channels;
    for (const auto& channel : all) {
        // Other channels on the same topic that still want to be joined are unsubscribed, leaving
        // the joining channel as the only one wanting that topic.
        if (channel && channel != joining && channel->topic() == joining->topic() && channel->d->wantJoined) {
            qCDebug(lcRealtime) << "channel" << channel->name() << "taken over by a newer subscription";
            channel->unsubscribe();
        }
    }
}

} // namespace nelvik::backend
