/*
 * Runs one realtime channel over the client's socket. subscribe stores a status callback and
 * starts a join. sendJoin sends the bindings once the socket is open, and the join reply either
 * confirms each binding's server id or fails the channel. Time-outs, error events and lost
 * connections move the channel to Errored, from which joins are retried with backoff while
 * wantJoined holds. Incoming messages reach handle, which passes row changes to matching bindings
 * and applies close and error events.
 */
#include "nelvik/backend/realtime_channel.h"

#include "logging.h"
#include "realtime_internal.h"

#include "nelvik/core/guard.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace nelvik::backend {

namespace {
// Tries "reason", "message" and "error" in the reply's response object. A non-empty object without
// them is returned as compact JSON, and an empty or missing one gives "join refused".
QString errorTextOf(const QJsonObject& payload)
{
    const QJsonObject response = payload.value(QStringLiteral("response")).toObject();
    for (const char* key : {"reason", "message", "error"}) {
        const QString text = response.value(QLatin1String(key)).toString();
        if (!text.isEmpty())
            return text;
    }
    if (!response.isEmpty())
        return QString::fromUtf8(QJsonDocument(response).toJson(QJsonDocument::Compact));
    return QStringLiteral("join refused");
}
} // namespace

// Only records the name; nothing is sent until subscribe.
RealtimeChannel::RealtimeChannel(RealtimeClient* client, const QString& name)
    : QObject(client), d(std::make_unique<Private>())
{
    d->q = this;
    d->client = client;
    d->name = name;
}

// Pending timers are cancelled so their callbacks never run on a destroyed channel, and the
// channel leaves the `channels` list.
RealtimeChannel::~RealtimeChannel()
{
    d->cancelTimers();
    if (auto* cd = d->cd())
        cd->channels.removeAll(this);
}

// Bindings are read by sendJoin, so one added after a join only takes effect at the next join.
RealtimeChannel& RealtimeChannel::onPostgresChanges(const PostgresChangesFilter& filter, ChangeCallback callback,
                                                    const QObject* context)
{
    Private::Binding binding;
    binding.filter = filter;
    binding.callback = std::move(callback);
    binding.context = context;
    // A null context means callbacks always run; a given context is checked with Guard::isShown at
    // delivery time.
    binding.hasContext = context != nullptr;
    d->bindings.push_back(std::move(binding));
    return *this;
}

RealtimeChannel& RealtimeChannel::subscribe(StatusCallback callback, const QObject* context)
{
    // While a join is wanted, a repeat subscribe is ignored, including its new callback.
    if (d->wantJoined)
        return *this;
    d->status = std::move(callback);
    d->statusContext = context;
    d->hasStatusContext = context != nullptr;
    auto* cd = d->cd();
    // Without cd() the callback is kept, but wantJoined stays false and no join starts.
    if (!cd)
        return *this;
    d->wantJoined = true;
    // Backoff restarts from the first attempt on every fresh subscribe.
    d->rejoinTries = 0;
    cd->takeOverTopic(this);
    cd->ensureConnected();
    // join sends at once only when the socket is already open; otherwise onSocketOpen sends it
    // later.
    d->join();
    return *this;
}

void RealtimeChannel::unsubscribe()
{
    const bool active = d->wantJoined || d->state != State::Closed;
    d->wantJoined = false;
    d->cancelTimers();
    // A channel that is neither wanted nor open returns quietly, so a repeat unsubscribe reports
    // Closed only once.
    if (!active)
        return;
    auto* cd = d->cd();
    // A leave is sent only when a join actually went out on an open socket. The pending join reply
    // is dropped first so that a late answer finds no handler.
    if (cd && cd->isOpen() && d->joinSent && (d->state == State::Joined || d->state == State::Joining)) {
        cd->replies.remove(d->joinRef);
        cd->send(QJsonObject{{QStringLiteral("topic"), topic()},
                             {QStringLiteral("event"), QStringLiteral("phx_leave")},
                             {QStringLiteral("payload"), QJsonObject()},
                             {QStringLiteral("ref"), cd->nextRef()},
                             {QStringLiteral("join_ref"), d->joinRef}});
    }
    d->joinSent = false;
    d->state = State::Closed;
    d->report(Status::Closed);
}

const QString& RealtimeChannel::name() const { return d->name; }
QString RealtimeChannel::topic() const { return QStringLiteral("realtime:") + d->name; }
RealtimeChannel::State RealtimeChannel::state() const { return d->state; }

// --- state machine ------------------------------------------------------------------------

void RealtimeChannel::Private::report(Status s, const QString& error)
{
    // Skipped when there is no callback or its context is no longer shown.
    if (!status || (hasStatusContext && !Guard::isShown(statusContext)))
        return;
    // A copy: the callback may remove this channel or subscribe again.
    StatusCallback callback = status;
    callback(s, error);
}

void RealtimeChannel::Private::cancelTimers()
{
    if (joinTimer)
        Clock::instance().cancel(joinTimer);
    if (rejoinTimer)
        Clock::instance().cancel(rejoinTimer);
    joinTimer = rejoinTimer = 0;
}

// Every join takes a new ref, so replies and time-outs of earlier attempts fail the ref checks.
// The previous attempt's reply handler is removed first.
void RealtimeChannel::Private::join()
{
    auto* c = cd();
    if (!c)
        return;
    cancelTimers();
    if (!joinRef.isEmpty())
        c->replies.remove(joinRef);
    state = State::Joining;
    joinSent = false;
    joinRef = c->nextRef();
    const QString ref = joinRef;
    // The time-out runs from the subscription, connected or not (as the server would see it).
    joinTimer = Clock::instance().singleShot(c->options.joinTimeoutMs, q, [this, ref] { onJoinTimeout(ref); });
    if (c->isOpen())
        sendJoin();
}

void RealtimeChannel::Private::sendJoin()
{
    auto* c = cd();
    if (!c || !c->isOpen())
        return;
    // Bindings go in their stored order, which the reply is matched against, and a filter is
    // included only when it is non-empty.
    QJsonArray changes;
    for (const Binding& b : bindings) {
        QJsonObject entry{{QStringLiteral("event"), b.filter.event},
                          {QStringLiteral("schema"), b.filter.schema},
                          {QStringLiteral("table"), b.filter.table}};
        if (!b.filter.filter.isEmpty())
            entry.insert(QStringLiteral("filter"), b.filter.filter);
        changes.append(entry);
    }
    const QJsonObject config{
        {QStringLiteral("broadcast"), QJsonObject{{QStringLiteral("ack"), false}, {QStringLiteral("self"), false}}},
        {QStringLiteral("presence"), QJsonObject{{QStringLiteral("key"), QString()}}},
        {QStringLiteral("postgres_changes"), changes},
        {QStringLiteral("private"), false},
    };
    QJsonObject payload{{QStringLiteral("config"), config}};
    // The token is sent only when one is set; joins on an open socket always carry the current
    // one.
    if (!c->token.isEmpty())
        payload.insert(QStringLiteral("access_token"), c->token);
    const QString ref = joinRef;
    // The handler is registered before sending, keyed by ref, so the reply cannot arrive
    // unhandled.
    c->replies.insert(ref, [this, ref](const QJsonObject& reply) { onJoinReply(ref, reply); });
    joinSent = true;
    c->send(QJsonObject{{QStringLiteral("topic"), q->topic()},
                        {QStringLiteral("event"), QStringLiteral("phx_join")},
                        {QStringLiteral("payload"), payload},
                        {QStringLiteral("ref"), ref},
                        {QStringLiteral("join_ref"), ref}});
}

void RealtimeChannel::Private::onJoinReply(const QString& ref, const QJsonObject& payload)
{
    // Ignores replies to older joins and replies that arrive after the state has moved on.
    if (ref != joinRef || state != State::Joining)
        return;
    if (joinTimer) {
        Clock::instance().cancel(joinTimer);
        joinTimer = 0;
    }
    // Any status other than "ok" errors the channel and schedules a rejoin.
    if (payload.value(QStringLiteral("status")).toString() != QLatin1String("ok")) {
        state = State::Errored;
        const QString error = errorTextOf(payload);
        qCDebug(lcRealtime) << "join of" << name << "refused:" << error;
        report(Status::ChannelError, error);
        scheduleRejoin();
        return;
    }
    // The server confirms the bindings in the order they were sent, each with its own id.
    const QJsonObject response = payload.value(QStringLiteral("response")).toObject();
    const QJsonArray confirmed = response.value(QStringLiteral("postgres_changes")).toArray();
    // A reply without "postgres_changes" is accepted and assigns no ids. A shorter list fails;
    // with 2 bindings and 1 confirmed entry, matches is false. Extra server entries are ignored.
    bool matches = !response.contains(QStringLiteral("postgres_changes")) ||
                   confirmed.size() >= static_cast<qsizetype>(bindings.size());
    if (!response.contains(QStringLiteral("postgres_changes")))
        qCDebug(lcRealtime) << "join of" << name << "confirmed without bindings";
    for (std::size_t i = 0; matches && i < bindings.size() && i < static_cast<std::size_t>(confirmed.size()); ++i) {
        const QJsonObject server = confirmed.at(static_cast<qsizetype>(i)).toObject();
        const PostgresChangesFilter& f = bindings[i].filter;
        // The event is compared without case and the rest exactly; an entry without "id" gives -1.
        matches = server.value(QStringLiteral("event")).toString().compare(f.event, Qt::CaseInsensitive) == 0 &&
                  server.value(QStringLiteral("schema")).toString() == f.schema &&
                  server.value(QStringLiteral("table")).toString() == f.table &&
                  server.value(QStringLiteral("filter")).toString() == f.filter;
        if (matches)
            bindings[i].serverId = server.value(QStringLiteral("id")).toInt(-1);
    }
    // unsubscribe clears wantJoined and reports Closed, so no rejoin follows. The callback sees
    // Closed and then ChannelError.
    if (!matches) {
        qCWarning(lcRealtime) << "server and client bindings differ on" << name;
        q->unsubscribe();
        report(Status::ChannelError, QStringLiteral("mismatch between server and client bindings for postgres changes"));
        return;
    }
    state = State::Joined;
    rejoinTries = 0;
    qCDebug(lcRealtime) << "joined" << name;
    report(Status::Subscribed);
}

// The timer has fired, so its id is cleared before any early return.
void RealtimeChannel::Private::onJoinTimeout(const QString& ref)
{
    joinTimer = 0;
    if (ref != joinRef || state != State::Joining)
        return;
    if (auto* c = cd())
        c->replies.remove(ref);
    state = State::Errored;
    qCDebug(lcRealtime) << "join of" << name << "timed out";
    report(Status::TimedOut);
    scheduleRejoin();
}

void RealtimeChannel::Private::scheduleRejoin()
{
    auto* c = cd();
    if (!c || !wantJoined || state != State::Errored || rejoinTimer)
        return;
    // rejoinTries grows with each scheduled retry and is reset by a successful join or a new
    // subscribe.
    const int delay = c->backoff(rejoinTries++);
    // A pending rejoinTimer blocks a second schedule, so at most one retry is queued.
    rejoinTimer = Clock::instance().singleShot(delay, q, [this] {
        rejoinTimer = 0;
        auto* c = cd();
        // Without a socket the rejoin waits for the reconnect, which rejoins every channel.
        if (c && wantJoined && state == State::Errored && c->isOpen())
            join();
    });
}

// Applies one incoming message for this topic, by event type.
void RealtimeChannel::Private::handle(const QString& event, const QJsonObject& payload, const QString& messageJoinRef)
{
    // Messages of an earlier join of this topic are stale.
    if (!messageJoinRef.isEmpty() && messageJoinRef != joinRef)
        return;
    if (event == QLatin1String("postgres_changes")) {
        // Row changes count only once joined, because serverId is assigned then.
        if (state != State::Joined)
            return;
        const QJsonArray ids = payload.value(QStringLiteral("ids")).toArray();
        const QJsonObject data = payload.value(QStringLiteral("data")).toObject();
        // The change type is read from "type", else from "eventType".
        QString type = data.value(QStringLiteral("type")).toString();
        if (type.isEmpty())
            type = data.value(QStringLiteral("eventType")).toString();
        // "new" and "old" come from "record" and "old_record", and a missing one becomes an empty
        // object.
        const QJsonObject change{
            {QStringLiteral("schema"), data.value(QStringLiteral("schema"))},
            {QStringLiteral("table"), data.value(QStringLiteral("table"))},
            {QStringLiteral("commit_timestamp"), data.value(QStringLiteral("commit_timestamp"))},
            {QStringLiteral("eventType"), type},
            {QStringLiteral("new"), data.value(QStringLiteral("record")).toObject()},
            {QStringLiteral("old"), data.value(QStringLiteral("old_record")).toObject()},
            {QStringLiteral("errors"), data.value(QStringLiteral("errors"))},
        };
        // Copies: a callback may remove the channel (its bindings go then).
        const std::vector<Binding> current = bindings;
        for (const Binding& b : current) {
            // A change goes only to bindings whose server id is listed in "ids". An event of "*"
            // accepts any type, and other events must match the type without case.
            if (b.serverId < 0 || !ids.contains(QJsonValue(b.serverId)))
                continue;
            if (b.filter.event != QLatin1String("*") && b.filter.event.compare(type, Qt::CaseInsensitive) != 0)
                continue;
            if (b.hasContext && !Guard::isShown(b.context))
                continue;
            if (b.callback)
                b.callback(change);
        }
        return;
    }
    // A server close ends the channel for good: wantJoined is cleared, so no rejoin follows, and
    // Closed is reported once.
    if (event == QLatin1String("phx_close")) {
        if (state == State::Closed)
            return;
        cancelTimers();
        state = State::Closed;
        wantJoined = false;
        joinSent = false;
        report(Status::Closed);
        return;
    }
    // Both "phx_error" and a "system" message with status "error" error the channel. A closed
    // channel ignores them.
    if (event == QLatin1String("phx_error") ||
        (event == QLatin1String("system") && payload.value(QStringLiteral("status")).toString() == QLatin1String("error"))) {
        if (state == State::Closed)
            return;
        QString error = payload.value(QStringLiteral("message")).toString();
        if (error.isEmpty())
            error = QStringLiteral("channel error");
        state = State::Errored;
        joinSent = false;
        report(Status::ChannelError, error);
        scheduleRejoin();
    }
}

// An errored channel drops its pending backoff and joins at once. A join still waiting for the
// socket is sent with its existing ref, so its time-out keeps running.
void RealtimeChannel::Private::onSocketOpen()
{
    if (!wantJoined)
        return;
    if (state == State::Errored) {
        if (rejoinTimer) {
            Clock::instance().cancel(rejoinTimer);
            rejoinTimer = 0;
        }
        join();
    } else if (state == State::Joining && !joinSent) {
        sendJoin();
    }
}

// joinSent is always cleared because the server lost the join with the socket. A joining channel
// stays Joining with its timer, and onSocketOpen resends the join.
void RealtimeChannel::Private::onSocketLost()
{
    joinSent = false;
    if (!wantJoined)
        return;
    if (state == State::Joined) {
        state = State::Errored;
        report(Status::ChannelError, QStringLiteral("connection lost"));
    }
}

// Only joined channels on an open socket get the new token now; the others pick it up in their
// next join payload.
void RealtimeChannel::Private::pushToken(const QString& token)
{
    auto* c = cd();
    if (!c || state != State::Joined || !c->isOpen())
        return;
    c->send(QJsonObject{{QStringLiteral("topic"), q->topic()},
                        {QStringLiteral("event"), QStringLiteral("access_token")},
                        {QStringLiteral("payload"), QJsonObject{{QStringLiteral("access_token"), token}}},
                        {QStringLiteral("ref"), c->nextRef()},
                        {QStringLiteral("join_ref"), joinRef}});
}

} // namespace nelvik::backend
