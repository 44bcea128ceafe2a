/*
 * Serves row changes to websocket clients. Each accepted socket gets a Session, owned by the hub
 * and freed when the socket disconnects, which holds its channels keyed by topic; each channel
 * holds the bindings from its join. Text messages go through onMessage, which reads the object
 * form or the five-element array form and hands joins, leaves, heartbeats and token updates to
 * their handlers; answers go out in the socket's own envelope form. broadcast serialises a
 * RowChange once and sends it to every channel that has a matching binding and whose reader may
 * read the row, asking the read check at most once per reader and change. A repeating timer closes
 * sockets that have gone quiet, canSend drops sockets whose unsent bytes pile up, and two counters
 * let the next joins fail or go unanswered.
 */
#include "realtime_hub.h"

#include "devserver_logging.h"
#include "schema.h"
#include "time_text.h"

#include <QJsonDocument>
#include <QUrlQuery>

namespace nelvik::devserver {

namespace {

// The client's messages are joins, leaves, heartbeats and tokens: a few kilobytes at most.
constexpr quint64 kMaxIncomingMessage = 1024 * 1024;
// Counted per socket and checked only when a join names a topic not yet joined; joining an already
// joined topic again replaces that channel and is allowed even at the limit.
constexpr int kMaxChannels = 100;
// Counted per join as the length of config.postgres_changes; a longer list refuses the whole join.
constexpr int kMaxBindings = 100;
// Unsent events a socket may have queued before it counts as a reader that stopped reading.
constexpr qint64 kMaxQueuedBytes = 8 * 1024 * 1024;
// A closed socket whose peer never answers the close is cut off after this.
constexpr int kCloseGraceMs = 2000;

// Integer division drops the sub-millisecond rest, e.g. 5 000 999 µs gives 5 000 ms; lastHeardMs
// and the silence test both use this clock.
qint64 nowMs()
{
    return nelvik::Clock::instance().nowMicrosSinceEpoch() / 1000;
}

// Gives the text of a JSON scalar as filters compare it and as a join ref is stored. Booleans
// become true/false, and numbers keep up to 17 significant digits (42 gives "42", 1.5 gives
// "1.5"). Null, a missing value, arrays and objects give an empty text, and strings stay as they
// are.
QString valueText(const QJsonValue& v)
{
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 17);
    if (v.isNull() || v.isUndefined())
        return {};
    return v.toString();
}

} // namespace

// With a 30 000 ms timeout the check runs every 7 500 ms; a timeout under 40 ms still checks no
// more often than every 10 ms.
RealtimeHub::RealtimeHub(TokenCheck tokenCheck, ReadCheck readCheck, QString serviceKey, int silenceTimeoutMs,
                         QObject* parent)
    : QObject(parent), _tokenCheck(std::move(tokenCheck)), _readCheck(std::move(readCheck)),
      _serviceKey(std::move(serviceKey)), _silenceTimeoutMs(silenceTimeoutMs)
{
    // Looked at four times per timeout, so a silent socket goes within 1.25 timeouts.
    _silenceCheck.start(qMax(10, silenceTimeoutMs / 4), [this] { closeSilent(); });
}

// Only the sessions are freed here; the sockets are the hub's children (addSocket reparents them),
// so QObject deletes them with the hub.
RealtimeHub::~RealtimeHub()
{
    for (Session* s : std::as_const(_sessions))
        delete s;
}

void RealtimeHub::addSocket(QWebSocket* socket)
{
    // A client that sends a close frame right behind its request (a client closing while it
    // connects) is gone before its socket gets here, and the socket's "disconnected" went out
    // with nobody listening: kept, it would hold a connection slot for ever.
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    // Owned through _sessions: deleted when the socket reports disconnected, or by the destructor.
    auto* session = new Session;
    session->socket = socket;
    const QUrlQuery query(socket->requestUrl());
    // Only vsn=2.0.0 switches what this socket is sent to the array envelope; onMessage reads
    // either form whatever this flag says.
    session->arrays = query.queryItemValue(QStringLiteral("vsn")) == QLatin1String("2.0.0");
    // An empty service key turns this off, so no apikey can match it. Otherwise keyReader stays a
    // default Caller, which every channel without a token reads as.
    if (!_serviceKey.isEmpty() && query.queryItemValue(QStringLiteral("apikey"), QUrl::FullyDecoded) == _serviceKey)
        session->keyReader.role = Caller::Role::Service;
    // A new socket gets a full timeout before its first heartbeat is due.
    session->lastHeardMs = nowMs();
    socket->setParent(this);
    // Frames and whole messages over 1 MiB are refused by the socket itself, before onMessage sees
    // them.
    socket->setMaxAllowedIncomingFrameSize(kMaxIncomingMessage);
    socket->setMaxAllowedIncomingMessageSize(kMaxIncomingMessage);
    _sessions.insert(socket, session);
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& text) {
        // Once closing (a protocol error above all) nothing more is acted on.
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
        // The lookup finds nothing once disconnected has removed the session, and such a message
        // is then ignored.
        if (Session* s = _sessions.value(socket)) {
            s->lastHeardMs = nowMs();
            onMessage(s, text);
        }
    });
    // Every frame counts as a sign of life, so a long message on its way is not silence.
    auto heard = [this, socket] {
        if (Session* s = _sessions.value(socket))
            s->lastHeardMs = nowMs();
    };
    connect(socket, &QWebSocket::textFrameReceived, this, heard);
    connect(socket, &QWebSocket::binaryFrameReceived, this, heard);
    connect(socket, &QWebSocket::pong, this, heard);
    // This is where a session ends. The session is freed at once, but the socket only later,
    // because this runs inside the socket's own signal.
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        delete _sessions.take(socket);
        socket->deleteLater();
    });
}

// Works in two passes. First it collects, as QPointers, the connected sockets that have been
// silent for at least the timeout; then it closes each one and gives it a grace period, after
// which it is aborted.
void RealtimeHub::closeSilent()
{
    const qint64 now = nowMs();
    QList<QPointer<QWebSocket>> silent;
    for (Session* session : std::as_const(_sessions))
        if (session->socket && now - session->lastHeardMs >= _silenceTimeoutMs
            && session->socket->state() == QAbstractSocket::ConnectedState)
            silent << session->socket;
    // Closing can end a session at once, so the sessions are not walked meanwhile.
    for (const QPointer<QWebSocket>& socket : std::as_const(silent)) {
        // A socket that an earlier close in this loop already ended and deleted shows as a null
        // QPointer and is skipped.
        if (!socket)
            continue;
        qCDebug(lcDevServer) << "realtime: closing a socket that missed its heartbeats";
        // The close frame starts the closing handshake; the socket stays until the peer answers or
        // the abort below runs.
        socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("heartbeat timeout"));
        QPointer<QWebSocket> guard(socket);
        // If the peer answered within the grace period, the socket is gone and the guard is null,
        // so the abort is skipped.
        nelvik::Clock::instance().singleShot(kCloseGraceMs, this, [guard] {
            if (guard)
                guard->abort();
        });
    }
}

// A session marked dropped never becomes sendable again. The flag also stops a second warning and
// a second queued abort while the first abort is pending.
bool RealtimeHub::canSend(Session* session)
{
    if (session->dropped || !session->socket || session->socket->state() != QAbstractSocket::ConnectedState)
        return false;
    // Exactly 8 MiB still passes; one byte more drops the socket.
    if (session->socket->bytesToWrite() <= kMaxQueuedBytes)
        return true;
    qCWarning(lcDevServer) << "realtime: dropping a socket that stopped reading";
    session->dropped = true;
    // Later, not here: the abort ends the session, and the caller may be walking the sessions.
    QMetaObject::invokeMethod(session->socket, &QWebSocket::abort, Qt::QueuedConnection);
    return false;
}

// The array form is [join_ref, ref, topic, event, payload]; the object form carries the same five
// under their names. Nothing is sent when canSend refuses.
void RealtimeHub::send(Session* session, const QJsonValue& joinRef, const QJsonValue& ref, const QString& topic,
                       const QString& event, const QJsonObject& payload)
{
    if (!canSend(session))
        return;
    QByteArray text;
    if (session->arrays)
        text = QJsonDocument(QJsonArray{joinRef, ref, topic, event, payload}).toJson(QJsonDocument::Compact);
    else
        text = QJsonDocument(QJsonObject{{"join_ref", joinRef}, {"ref", ref}, {"topic", topic}, {"event", event},
                                         {"payload", payload}})
                   .toJson(QJsonDocument::Compact);
    session->socket->sendTextMessage(QString::fromUtf8(text));
}

// Every answer to a client request is a phx_reply whose payload holds status and response.
void RealtimeHub::reply(Session* session, const QJsonValue& joinRef, const QJsonValue& ref, const QString& topic,
                        const QString& status, const QJsonObject& response)
{
    send(session, joinRef, ref, topic, QStringLiteral("phx_reply"),
         QJsonObject{{"status", status}, {"response", response}});
}

// Dispatches by event, and for heartbeats also by topic. Invalid JSON, a scalar, or an array of
// any length other than five is dropped without a reply.
void RealtimeHub::onMessage(Session* session, const QString& text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    QJsonValue joinRef, ref;
    QString topic, event;
    QJsonObject payload;
    if (doc.isArray() && doc.array().size() == 5) {
        const QJsonArray a = doc.array();
        joinRef = a.at(0);
        ref = a.at(1);
        topic = a.at(2).toString();
        event = a.at(3).toString();
        // A payload that is not an object becomes an empty object, so its access_token and config
        // read as missing.
        payload = a.at(4).toObject();
    } else if (doc.isObject()) {
        const QJsonObject o = doc.object();
        joinRef = o.value(QStringLiteral("join_ref"));
        ref = o.value(QStringLiteral("ref"));
        topic = o.value(QStringLiteral("topic")).toString();
        event = o.value(QStringLiteral("event")).toString();
        payload = o.value(QStringLiteral("payload")).toObject();
    } else {
        qCDebug(lcDevServer) << "realtime: malformed message dropped";
        return;
    }
    // Missing refs are sent back as null rather than left out, in either envelope.
    if (joinRef.isUndefined())
        joinRef = QJsonValue::Null;
    if (ref.isUndefined())
        ref = QJsonValue::Null;

    if (topic == QLatin1String("phoenix") && event == QLatin1String("heartbeat")) {
        // Heartbeats are answered with a null join_ref and the client's ref; lastHeardMs was
        // already updated before onMessage ran.
        reply(session, QJsonValue::Null, ref, topic, QStringLiteral("ok"), {});
    } else if (event == QLatin1String("phx_join")) {
        join(session, joinRef, ref, topic, payload);
    } else if (event == QLatin1String("phx_leave")) {
        // Leaving a topic that was never joined still answers ok and phx_close.
        session->channels.remove(topic);
        reply(session, joinRef, ref, topic, QStringLiteral("ok"), {});
        send(session, joinRef, ref, topic, QStringLiteral("phx_close"), {});
    } else if (event == QLatin1String("access_token")) {
        // Starts from the socket's key, so an empty token sets the channel back to reading as the
        // key.
        Caller reader = session->keyReader;
        const QString token = payload.value(QStringLiteral("access_token")).toString();
        const QString reason = token.isEmpty() ? QString() : _tokenCheck(token, &reader);
        auto channel = session->channels.find(topic);
        // A valid token for a topic not joined changes nothing. No reply to access_token is sent
        // in either case.
        if (reason.isEmpty() && channel != session->channels.end())
            channel->reader = reader;
        // A rejected token ends the channel: first a system error naming the reason, then
        // phx_close with the join ref stored at join time, now as text (a join ref 3 goes back as
        // "3").
        if (!reason.isEmpty() && session->channels.contains(topic)) {
            const Channel channel = session->channels.take(topic);
            // topic.mid(9) drops the nine characters of "realtime:", e.g. "realtime:room-1" gives
            // "room-1"; join stores only topics with that prefix.
            send(session, QJsonValue::Null, QJsonValue::Null, topic, QStringLiteral("system"),
                 QJsonObject{{"channel", topic.mid(9)}, {"extension", "system"}, {"message", reason},
                             {"status", "error"}});
            send(session, channel.joinRef, QJsonValue::Null, topic, QStringLiteral("phx_close"), {});
        }
    } else if (session->channels.contains(topic)) {
        // Broadcast and presence are not offered; answer so the client does not wait.
        reply(session, joinRef, ref, topic, QStringLiteral("ok"), {});
    } else {
        // Any other event on a topic this socket has not joined is answered with an error.
        reply(session, joinRef, ref, topic, QStringLiteral("error"), QJsonObject{{"reason", "unmatched topic"}});
    }
}

// Reads "column=op.value". The first '=' ends the column, the first '.' after it ends the
// operator, and the rest is the value, so "price=gt.1.5" gives column price, op gt and value 1.5.
// For in, the value must be in parentheses and is split on commas and trimmed: "id=in.(a, b)"
// gives a and b.
std::optional<RealtimeHub::Filter> RealtimeHub::parseFilter(const QString& table, const QString& text, QString* error)
{
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    const qsizetype dot = text.indexOf(QLatin1Char('.'), eq + 1);
    // A missing '=', an empty column name, or no '.' after the '=' is a parse error.
    if (eq <= 0 || dot < 0) {
        *error = QStringLiteral("Error parsing `filter` params: %1").arg(text);
        return std::nullopt;
    }
    Filter f;
    f.column = text.left(eq);
    f.op = text.mid(eq + 1, dot - eq - 1);
    const QString value = text.mid(dot + 1);
    static const QStringList ops = {"eq", "neq", "lt", "lte", "gt", "gte", "in"};
    if (!ops.contains(f.op)) {
        *error = QStringLiteral("Error parsing `filter` params: unknown operator %1").arg(f.op);
        return std::nullopt;
    }
    // The column is checked only when the table is known. A binding on every table (empty or "*")
    // accepts any column name and never matches rows that lack that column.
    const TableDef* def = Schema::instance().table(table);
    if (def && !def->column(f.column)) {
        *error = QStringLiteral("Error parsing `filter` params: column %1 does not exist").arg(f.column);
        return std::nullopt;
    }
    if (f.op == QLatin1String("in")) {
        if (!value.startsWith(QLatin1Char('(')) || !value.endsWith(QLatin1Char(')'))) {
            *error = QStringLiteral("Error parsing `filter` params: %1").arg(text);
            return std::nullopt;
        }
        for (const QString& v : value.mid(1, value.size() - 2).split(QLatin1Char(',')))
            f.values << v.trimmed();
    } else {
        f.values << value;
    }
    return f;
}

// The order of checks matters: first the fault counters, then the token, the topic prefix, the
// channel limit and each binding. The first failure answers an error, and nothing is stored.
void RealtimeHub::join(Session* session, const QJsonValue& joinRef, const QJsonValue& ref, const QString& topic,
                       const QJsonObject& payload)
{
    // A silent join gets no reply at all, so the client runs into its own join timeout.
    if (_silentJoins > 0) {
        --_silentJoins;
        return;
    }
    if (_failJoins > 0) {
        --_failJoins;
        reply(session, joinRef, ref, topic, QStringLiteral("error"), QJsonObject{{"reason", _failReason}});
        return;
    }
    Caller reader = session->keyReader;
    const QString token = payload.value(QStringLiteral("access_token")).toString();
    // Without a token the channel reads as the socket's key; a token that fails refuses the join
    // with the check's reason.
    if (!token.isEmpty()) {
        const QString reason = _tokenCheck(token, &reader);
        if (!reason.isEmpty()) {
            reply(session, joinRef, ref, topic, QStringLiteral("error"), QJsonObject{{"reason", reason}});
            return;
        }
    }
    if (!topic.startsWith(QStringLiteral("realtime:"))) {
        reply(session, joinRef, ref, topic, QStringLiteral("error"), QJsonObject{{"reason", "unmatched topic"}});
        return;
    }
    if (!session->channels.contains(topic) && session->channels.size() >= kMaxChannels) {
        reply(session, joinRef, ref, topic, QStringLiteral("error"),
              QJsonObject{{"reason", QStringLiteral("too many channels on this connection (at most %1)").arg(kMaxChannels)}});
        return;
    }
    // The channel is built fully before it is stored, so a failing binding leaves any earlier
    // channel of this topic as it was.
    Channel channel;
    channel.topic = topic;
    channel.joinRef = valueText(joinRef);
    channel.reader = reader;
    QJsonArray answered;
    // A join without config.postgres_changes yields a channel with no bindings. It is joined and
    // answered ok, but it is never sent a change and gets no system message.
    const QJsonArray wanted = payload.value(QStringLiteral("config")).toObject().value(QStringLiteral("postgres_changes")).toArray();
    if (wanted.size() > kMaxBindings) {
        reply(session, joinRef, ref, topic, QStringLiteral("error"),
              QJsonObject{{"reason", QStringLiteral("too many bindings in one join (at most %1)").arg(kMaxBindings)}});
        return;
    }
    for (const QJsonValue& v : wanted) {
        const QJsonObject b = v.toObject();
        Binding binding;
        binding.event = b.value(QStringLiteral("event")).toString();
        binding.schema = b.value(QStringLiteral("schema")).toString();
        binding.table = b.value(QStringLiteral("table")).toString();
        binding.filterText = b.value(QStringLiteral("filter")).toString();
        QString error;
        static const QStringList events = {"INSERT", "UPDATE", "DELETE", "*"};
        // Events are matched exactly, so "insert" is refused; "*" takes every type.
        if (!events.contains(binding.event))
            error = QStringLiteral("Error parsing `event` param: %1").arg(binding.event);
        else if (binding.schema != QLatin1String("public") && binding.schema != QLatin1String("*"))
            error = QStringLiteral("Unable to subscribe to changes: schema %1 does not exist").arg(binding.schema);
        else if (!binding.table.isEmpty() && binding.table != QLatin1String("*") && !Schema::instance().table(binding.table))
            error = QStringLiteral("Unable to subscribe to changes: table %1 does not exist").arg(binding.table);
        else if (!binding.filterText.isEmpty())
            binding.filter = parseFilter(binding.table, binding.filterText, &error);
        if (!error.isEmpty()) {
            reply(session, joinRef, ref, topic, QStringLiteral("error"), QJsonObject{{"reason", error}});
            return;
        }
        // Ids are counted over the whole hub and never reused; a binding accepted before a later
        // one fails has still used up its id.
        binding.id = _nextBindingId++;
        QJsonObject echo{{"id", binding.id}, {"event", binding.event}, {"schema", binding.schema}};
        // table and filter are echoed only when the client sent them.
        if (b.contains(QStringLiteral("table")))
            echo.insert(QStringLiteral("table"), binding.table);
        if (b.contains(QStringLiteral("filter")))
            echo.insert(QStringLiteral("filter"), binding.filterText);
        answered.append(echo);
        channel.bindings << binding;
    }
    // Replaces any earlier channel of the same topic, bindings and reader included.
    session->channels.insert(topic, channel);
    // The ok reply lists each binding with its id; later postgres_changes events name the bindings
    // they match by these ids.
    reply(session, joinRef, ref, topic, QStringLiteral("ok"), QJsonObject{{"postgres_changes", answered}});
    if (!channel.bindings.isEmpty())
        send(session, QJsonValue::Null, QJsonValue::Null, topic, QStringLiteral("system"),
             QJsonObject{{"channel", topic.mid(9)}, {"extension", "postgres_changes"},
                         {"message", "Subscribed to PostgreSQL"}, {"status", "ok"}});
}

// Checks the event and the table first ("*", and for the table also empty, match any), then the
// filter against the new row, or the old row for a DELETE. A row without the filter column, or
// with null in it, matches no operator, neq included.
bool RealtimeHub::matches(const Binding& binding, const RowChange& change)
{
    if (binding.event != QLatin1String("*") && binding.event != change.type)
        return false;
    if (!binding.table.isEmpty() && binding.table != QLatin1String("*") && binding.table != change.table)
        return false;
    if (!binding.filter)
        return true;
    const QJsonObject& row = change.type == QLatin1String("DELETE") ? change.oldRecord : change.record;
    if (!row.contains(binding.filter->column))
        return false;
    const QJsonValue value = row.value(binding.filter->column);
    if (value.isNull())
        return false;
    const QString text = valueText(value);
    const QString& op = binding.filter->op;
    // Every operator except in compares with the first value alone.
    const QString& want = binding.filter->values.first();
    if (op == QLatin1String("eq"))
        return text == want;
    if (op == QLatin1String("neq"))
        return text != want;
    if (op == QLatin1String("in"))
        return binding.filter->values.contains(text);
    // Numbers compare as numbers and anything else as text. A row value 9 against gt.10 compares 9
    // < 10, so it does not match, while the texts "9" and "10" would compare the other way. A
    // filter value that is not a number reads as 0 here.
    const int cmp = value.isDouble() ? (value.toDouble() < want.toDouble() ? -1 : value.toDouble() > want.toDouble())
                                     : text.compare(want);
    if (op == QLatin1String("lt"))
        return cmp < 0;
    if (op == QLatin1String("lte"))
        return cmp <= 0;
    if (op == QLatin1String("gt"))
        return cmp > 0;
    // Only gte is left, because parseFilter admits no other operator.
    return cmp >= 0;
}

// The event data is the same for every channel; each channel adds only its matching binding ids, a
// read check and its topic. The text is built by hand so the data is serialised once.
void RealtimeHub::broadcast(const RowChange& change)
{
    // With no socket open there is nothing to send, so even the schema is not looked up.
    if (_sessions.isEmpty())
        return;
    const bool isDelete = change.type == QLatin1String("DELETE");
    QJsonArray columns;
    // Columns come from the schema without the hidden ones; a table the schema lacks gets an empty
    // list.
    if (const TableDef* def = Schema::instance().table(change.table))
        for (const ColumnDef& c : def->columns)
            if (!c.hidden)
                columns.append(QJsonObject{{"name", c.name}, {"type", Schema::typeName(c.type)}});
    // commit_timestamp is the time this broadcast runs, not the time of the write.
    QJsonObject data{{"schema", "public"},
                     {"table", change.table},
                     {"commit_timestamp", TimeText::nowUtcIso()},
                     {"type", change.type},
                     {"columns", columns},
                     {"errors", QJsonValue::Null}};
    // INSERT and UPDATE carry the new record; only UPDATE also carries the old one.
    if (!isDelete)
        data.insert(QStringLiteral("record"), change.record);
    if (change.type == QLatin1String("UPDATE"))
        data.insert(QStringLiteral("old_record"), change.oldRecord);
    // A deleted row can no longer be checked against the read rules, so, as hosted, it goes
    // out by its key alone: enough to take it off a screen, nothing of what it said.
    if (isDelete)
        data.insert(QStringLiteral("old_record"),
                    QJsonObject{{"id", change.oldRecord.value(QStringLiteral("id"))}});
    // The row is serialised once; only the binding ids and the topic differ per channel.
    const QByteArray dataText = QJsonDocument(data).toJson(QJsonDocument::Compact);
    // Read rights are asked once per reader and change, however many channels it holds.
    QHash<QString, bool> readable;
    auto mayRead = [&](const Caller& reader) {
        if (isDelete)
            return true;
        // Readers are told apart by the role's number and the e-mail, so channels of the same role
        // and e-mail share one answer, across sessions too.
        const QString key = QString::number(int(reader.role)) + QLatin1Char('/') + reader.email;
        auto it = readable.constFind(key);
        if (it == readable.constEnd())
            it = readable.insert(key, _readCheck(reader, change));
        return *it;
    };
    for (Session* session : std::as_const(_sessions)) {
        for (const Channel& channel : std::as_const(session->channels)) {
            QByteArray ids;
            for (const Binding& b : channel.bindings)
                if (matches(b, change))
                    ids += (ids.isEmpty() ? "" : ",") + QByteArray::number(b.id);
            // The tests run in this order so that a channel with no matching binding costs no read
            // check, and canSend runs only when something would be sent. Once canSend drops a
            // session, that session's later channels are skipped too.
            if (ids.isEmpty() || !mayRead(channel.reader) || !canSend(session))
                continue;
            // The topic is JSON-escaped by writing it as a one-element array and cutting off the
            // brackets: ["realtime:x"] becomes "realtime:x" with its quotes.
            QByteArray topic = QJsonDocument(QJsonArray{channel.topic}).toJson(QJsonDocument::Compact);
            topic = topic.mid(1, topic.size() - 2);
            const QByteArray payload = "{\"data\":" + dataText + ",\"ids\":[" + ids + "]}";
            // These are the same envelopes send builds, written out directly; the object form
            // lists its keys in alphabetical order, as a QJsonObject would.
            const QByteArray text = session->arrays
                ? "[null,null," + topic + ",\"postgres_changes\"," + payload + "]"
                : "{\"event\":\"postgres_changes\",\"join_ref\":null,\"payload\":" + payload
                      + ",\"ref\":null,\"topic\":" + topic + "}";
            session->socket->sendTextMessage(QString::fromUtf8(text));
        }
    }
}

// A topic joined on two sockets appears twice.
QStringList RealtimeHub::joinedTopics() const
{
    QStringList topics;
    for (const Session* session : _sessions)
        for (const Channel& channel : session->channels)
            topics.append(channel.topic);
    topics.sort();
    return topics;
}

void RealtimeHub::dropAll()
{
    // The keys are copied first because aborting a socket can end its session and change _sessions
    // during the loop.
    const auto sockets = _sessions.keys();
    for (QWebSocket* socket : sockets)
        socket->abort();
}

// The next count joins, on any socket, are answered with an error carrying reason; joins set to
// time out are used up before these.
void RealtimeHub::failNextJoins(int count, const QString& reason)
{
    _failJoins = count;
    _failReason = reason;
}

// The next count joins get no answer at all.
void RealtimeHub::timeOutNextJoins(int count) { _silentJoins = count; }

// Only the counters are reset; the stored reason stays but goes unused while the count is zero.
void RealtimeHub::clearFaults()
{
    _failJoins = 0;
    _silentJoins = 0;
}

} // namespace nelvik::devserver
