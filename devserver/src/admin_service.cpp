/*
 * Serves the dev server's admin routes, which handle() dispatches on method and path. The routes
 * create users, rooms, participants and messages, do raw row inserts and selects through
 * RestService, encrypt text, provide sign-in helpers, and inject faults on requests and realtime.
 * Row inserts go through RestService::insertRows, which fills a list of RowChange records that is
 * then handed to the broadcast callback. Fault and realtime routes respond only after attach() has
 * supplied non-null objects; an unmatched route throws a 404 ApiError.
 */
#include "admin_service.h"

#include "api_error.h"
#include "auth_service.h"
#include "database.h"
#include "fault_injector.h"
#include "installation_keys.h"
#include "message_cipher.h"
#include "realtime_hub.h"
#include "rest_service.h"
#include "time_text.h"

#include <QCryptographicHash>
#include <QDateTime>

#include <openssl/rand.h>

namespace nelvik::devserver {

namespace {

ApiError notFound(const QString& what)
{
    return ApiError::rest(404, QStringLiteral("NV404"), QStringLiteral("No admin route %1").arg(what));
}

ApiError badBody(const QString& what)
{
    return ApiError::rest(400, QStringLiteral("NV400"), what);
}

} // namespace

AdminService::AdminService(Database& db, RestService& rest, AuthService& auth, MessageCipher& cipher,
                           const InstallationKeys& keys, Broadcast broadcast)
    : _db(db), _rest(rest), _auth(auth), _cipher(cipher), _keys(keys), _broadcast(std::move(broadcast))
{
}

// Either pointer may be null; handle() then skips the fault or realtime routes, which fall through
// to the 404.
void AdminService::attach(RealtimeHub* realtime, FaultInjector* faults)
{
    _realtime = realtime;
    _faults = faults;
}

// Hex SHA-256 of the trimmed password, so " pass " and "pass" give the same digest.
QString AdminService::passwordDigest(const QString& password)
{
    return QString::fromLatin1(QCryptographicHash::hash(password.trimmed().toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Builds three letters from bytes 0 to 2 and five digits from bytes 3 to 7. For example, byte 30
// gives 30 % 26 = 4, which is 'E', and byte 47 gives 47 % 10 = 7, which is '7'. It retries with
// fresh bytes until no user holds that code.
QString AdminService::uniqueInviteCode()
{
    for (;;) {
        unsigned char bytes[8];
        RAND_bytes(bytes, sizeof bytes);
        QString code;
        for (int i = 0; i < 3; ++i)
            code += QLatin1Char(char('A' + bytes[i] % 26));
        for (int i = 3; i < 8; ++i)
            code += QLatin1Char(char('0' + bytes[i] % 10));
        if (_db.query(QStringLiteral("SELECT 1 FROM users WHERE invite_code = ?"), {code}).isEmpty())
            return code;
    }
}

QJsonObject AdminService::createUser(const QJsonObject& body)
{
    const QString tag = body.value(QStringLiteral("tag")).toString().trimmed();
    const QString password = body.value(QStringLiteral("password")).toString();
    if (tag.isEmpty() || password.isEmpty())
        throw badBody(QStringLiteral("tag and password are required"));
    QString email = body.value(QStringLiteral("email")).toString().trimmed().toLower();
    if (email.isEmpty())
        email = tag.toLower() + QLatin1Char('@') + _keys.mailDomain;
    // The tag is checked before the auth account is created, so a duplicate tag stops before any
    // account exists; 23505 is the Postgres unique-violation code.
    if (!_db.query(QStringLiteral("SELECT 1 FROM users WHERE tag = ?"), {tag}).isEmpty())
        throw ApiError::rest(409, QStringLiteral("23505"), QStringLiteral("duplicate key value violates unique constraint \"users_tag_key\""),
                             QStringLiteral("Key (tag)=(%1) already exists.").arg(tag));
    // Test and demo accounts may have short passwords; sign-up keeps its rule.
    const QString authId = _auth.createAccount(email, password, {}, false);
    QJsonObject row{{"tag", tag},
                    {"name", body.value(QStringLiteral("name")).toString()},
                    {"email", email},
                    {"password_hash", passwordDigest(password)},
                    {"invite_code", uniqueInviteCode()},
                    {"status", "offline"}};
    // Extra "columns" are merged last and may override any field above, but the returned email and
    // tag stay the ones computed here.
    const QJsonObject extra = body.value(QStringLiteral("columns")).toObject();
    for (auto it = extra.begin(); it != extra.end(); ++it)
        row.insert(it.key(), it.value());
    QList<RowChange> changes;
    // The stored row comes back from insertRows, and the server-assigned id is read from it;
    // first() assumes exactly one row was returned.
    const QJsonArray inserted = _rest.insertRows(QStringLiteral("users"), QJsonArray{row}, &changes);
    _broadcast(changes);
    const QJsonObject user = inserted.first().toObject();
    return QJsonObject{{"id", user.value("id")}, {"email", email}, {"auth_id", authId}, {"tag", tag}};
}

QJsonObject AdminService::createRoom(const QJsonObject& body)
{
    // The type defaults to "direct" when it is absent or not a string.
    QJsonObject row{{"type", body.value(QStringLiteral("type")).toString(QStringLiteral("direct"))},
                    {"name", body.value(QStringLiteral("name")).toString()}};
    const QJsonObject extra = body.value(QStringLiteral("columns")).toObject();
    for (auto it = extra.begin(); it != extra.end(); ++it)
        row.insert(it.key(), it.value());
    // updated_at gets the local current time unless "columns" supplied one.
    if (!row.contains(QStringLiteral("updated_at")))
        row.insert(QStringLiteral("updated_at"), TimeText::nowLocal());
    QList<RowChange> changes;
    // The room is inserted first because each participant row needs its id.
    const QString id = _rest.insertRows(QStringLiteral("rooms"), QJsonArray{row}, &changes).first().toObject().value("id").toString();
    QJsonArray participants;
    // Each participant entry is taken as a profile id string; a non-string entry becomes an empty
    // id.
    for (const QJsonValue& p : body.value(QStringLiteral("participants")).toArray())
        participants.append(QJsonObject{{"room_id", id}, {"profile_id", p.toString()}});
    // Both inserts add to the same changes list, so one broadcast carries the room and its
    // participants.
    if (!participants.isEmpty())
        _rest.insertRows(QStringLiteral("room_participants"), participants, &changes);
    _broadcast(changes);
    return QJsonObject{{"id", id}};
}

QJsonObject AdminService::addParticipant(const QJsonObject& body)
{
    QList<RowChange> changes;
    // room_id and profile_id are passed through as given JSON values, without checks here.
    const QJsonArray rows = _rest.insertRows(
        QStringLiteral("room_participants"),
        QJsonArray{QJsonObject{{"room_id", body.value("room_id")}, {"profile_id", body.value("profile_id")}}}, &changes);
    _broadcast(changes);
    return QJsonObject{{"id", rows.first().toObject().value("id")}};
}

QJsonObject AdminService::insertMessages(const QJsonObject& body)
{
    const QString room = body.value(QStringLiteral("room_id")).toString();
    const QString author = body.value(QStringLiteral("profile_id")).toString();
    // The author's name, tag and avatar are looked up once and reused for every row; an unknown
    // author leaves all three as JSON null, and so does a NULL avatar.
    const auto users = _db.query(QStringLiteral("SELECT name, tag, avatar_url FROM users WHERE id = ?"), {author});
    const QJsonValue senderName = users.isEmpty() ? QJsonValue() : QJsonValue(users.first().value(0).toString());
    const QJsonValue senderTag = users.isEmpty() ? QJsonValue() : QJsonValue(users.first().value(1).toString());
    const QJsonValue senderAvatar = users.isEmpty() || users.first().value(2).isNull()
                                        ? QJsonValue() : QJsonValue(users.first().value(2).toString());
    QJsonArray rows;
    // Two modes: explicit "rows", each filled with defaults, or a generated run of "count"
    // numbered messages.
    if (body.contains(QStringLiteral("rows"))) {
        for (const QJsonValue& v : body.value(QStringLiteral("rows")).toArray()) {
            QJsonObject r = v.toObject();
            if (!r.contains(QStringLiteral("room_id")))
                r.insert(QStringLiteral("room_id"), room);
            if (!r.contains(QStringLiteral("profile_id")))
                r.insert(QStringLiteral("profile_id"), author);
            // "text" is a convenience: the plain text, stored encrypted as the client does.
            if (r.contains(QStringLiteral("text"))) {
                // take() removes "text" from the row, so only the encrypted payload is stored.
                r.insert(QStringLiteral("encrypted_content"), _cipher.encrypt(r.take(QStringLiteral("text")).toString()));
                if (!r.contains(QStringLiteral("encrypted_content_type")))
                    r.insert(QStringLiteral("encrypted_content_type"), QStringLiteral("text/plain"));
            }
            // Sender copies are filled in only for rows by the body's author, since the lookup was
            // for that user; rows naming another author keep whatever fields they carry.
            if (r.value(QStringLiteral("profile_id")).toString() == author) {
                for (const auto& [key, value] : {std::pair{"sender_name", senderName}, std::pair{"sender_tag", senderTag},
                                                 std::pair{"sender_avatar", senderAvatar}})
                    if (!r.contains(QLatin1String(key)))
                        r.insert(QLatin1String(key), value);
            }
            rows.append(r);
        }
    } else {
        const int count = body.value(QStringLiteral("count")).toInt();
        // Count 0, a missing count and a non-integer count all read as 0 and are rejected.
        if (count <= 0 || count > 1000000)
            throw badBody(QStringLiteral("count must be between 1 and 1000000"));
        const QString prefix = body.value(QStringLiteral("text_prefix")).toString(QStringLiteral("Сообщение "));
        // One second apart, ending now; whole milliseconds as the client writes them.
        const QDateTime end = QDateTime::currentDateTime();
        for (int i = 1; i <= count; ++i) {
            // Row i is dated i - count seconds from the end time. With count 3, rows 1, 2 and 3
            // fall at end-2s, end-1s and end, so the text with the highest number is the newest.
            const QString at = TimeText::fromDateTime(end.addSecs(i - count));
            rows.append(QJsonObject{{"room_id", room}, {"profile_id", author},
                                    {"encrypted_content", _cipher.encrypt(prefix + QString::number(i))},
                                    {"encrypted_content_type", "text/plain"},
                                    {"created_at", at}, {"updated_at", at},
                                    {"sender_name", senderName}, {"sender_tag", senderTag},
                                    {"sender_avatar", senderAvatar}});
        }
    }
    QList<RowChange> changes;
    const QJsonArray inserted = _rest.insertRows(QStringLiteral("messages"), rows, &changes);
    _broadcast(changes);
    QJsonArray ids;
    for (const QJsonValue& r : inserted)
        ids.append(r.toObject().value(QStringLiteral("id")));
    return QJsonObject{{"ids", ids}};
}

QJsonArray AdminService::insertRows(const QString& table, const QJsonValue& body)
{
    // A single object body is wrapped in an array; any other non-array value becomes one
    // empty-object row.
    const QJsonArray rows = body.isArray() ? body.toArray() : QJsonArray{body.toObject()};
    QList<RowChange> changes;
    const QJsonArray inserted = _rest.insertRows(table, rows, &changes);
    _broadcast(changes);
    return inserted;
}

// Routes are tried in order and the first match returns. Paths are compared without a leading
// slash, as in "users".
QJsonValue AdminService::handle(const QString& method, const QString& path, const QList<QPair<QString, QString>>& query,
                                const QJsonValue& body)
{
    // A non-object body reads as an empty object for every route that uses obj.
    const QJsonObject obj = body.toObject();
    const bool post = method == QLatin1String("POST");
    if (post && path == QLatin1String("users"))
        return createUser(obj);
    if (post && path == QLatin1String("rooms"))
        return createRoom(obj);
    if (post && path == QLatin1String("participants"))
        return addParticipant(obj);
    if (post && path == QLatin1String("messages"))
        return insertMessages(obj);
    if (path.startsWith(QStringLiteral("rows/"))) {
        // The table name is everything after "rows/", so "rows/messages" names messages; methods
        // other than POST and GET fall through to the 404.
        const QString table = path.mid(5);
        if (post)
            return insertRows(table, body);
        if (method == QLatin1String("GET"))
            return _rest.select(table, query, true);
    }
    if (post && path == QLatin1String("encrypt"))
        return QJsonObject{{"payload", _cipher.encrypt(obj.value(QStringLiteral("text")).toString())}};
    if (post && path == QLatin1String("sign-in"))
        return _auth.passwordGrant(obj);
    // Confirmation answers with an empty object on success.
    if (post && path == QLatin1String("confirm")) {
        _auth.confirm(obj.value(QStringLiteral("email")).toString());
        return QJsonObject{};
    }
    if (post && path == QLatin1String("expired-token"))
        return QJsonObject{{"access_token", _auth.expiredToken(obj.value(QStringLiteral("email")).toString())}};
    if (_faults) {
        if (path == QLatin1String("requests") && method == QLatin1String("GET"))
            return _faults->logJson();
        if (path == QLatin1String("requests") && method == QLatin1String("DELETE")) {
            _faults->clearLog();
            return QJsonObject{};
        }
        if (post && path == QLatin1String("faults/requests")) {
            FaultInjector::RequestFault f;
            // Defaults apply when a field is absent: method "*", status 500, no delay, one use,
            // and a generic message.
            f.method = obj.value(QStringLiteral("method")).toString(QStringLiteral("*"));
            f.pathPrefix = obj.value(QStringLiteral("path_prefix")).toString();
            f.status = obj.value(QStringLiteral("status")).toInt(500);
            f.delayMs = obj.value(QStringLiteral("delay_ms")).toInt(0);
            f.remaining = obj.value(QStringLiteral("count")).toInt(1);
            f.message = obj.value(QStringLiteral("message")).toString(QStringLiteral("Injected fault"));
            // Read as a double so byte counts above the int range are kept; -1 is the default.
            f.cutAfterBytes = qint64(obj.value(QStringLiteral("cut_after_bytes")).toDouble(-1));
            f.hang = obj.value(QStringLiteral("then")).toString() == QLatin1String("hang");
            // Validation runs after parsing, so an explicit count of 0 or less is refused like a
            // missing path prefix.
            if (f.pathPrefix.isEmpty() || f.remaining < 1)
                throw badBody(QStringLiteral("path_prefix and a positive count are required"));
            _faults->addRequestFault(f);
            return QJsonObject{};
        }
        if (post && path == QLatin1String("faults/realtime-first")) {
            // Defaults apply when a field is absent: table messages, count 1, and a hold of 300
            // ms.
            _faults->addRealtimeFirst({obj.value(QStringLiteral("table")).toString(QStringLiteral("messages")),
                                       obj.value(QStringLiteral("count")).toInt(1),
                                       obj.value(QStringLiteral("hold_ms")).toInt(300)});
            return QJsonObject{};
        }
    }
    if (_realtime) {
        if (post && path == QLatin1String("faults/realtime-joins")) {
            const int count = obj.value(QStringLiteral("count")).toInt(1);
            // Mode "timeout" makes the next joins time out; any other mode makes them fail with
            // the given reason.
            if (obj.value(QStringLiteral("mode")).toString() == QLatin1String("timeout"))
                _realtime->timeOutNextJoins(count);
            else
                _realtime->failNextJoins(count, obj.value(QStringLiteral("reason")).toString(QStringLiteral("Injected join failure")));
            return QJsonObject{};
        }
        if (post && path == QLatin1String("websockets/drop")) {
            _realtime->dropAll();
            return QJsonObject{};
        }
        if (method == QLatin1String("GET") && path == QLatin1String("websockets"))
            return QJsonObject{{"open", _realtime->openCount()},
                               {"topics", QJsonArray::fromStringList(_realtime->joinedTopics())}};
    }
    // Clears whichever fault sources are attached, and succeeds even when neither is.
    if (method == QLatin1String("DELETE") && path == QLatin1String("faults")) {
        if (_faults)
            _faults->clear();
        if (_realtime)
            _realtime->clearFaults();
        return QJsonObject{};
    }
    // The error names the method and path, for example "No admin route PUT users".
    throw notFound(method + QLatin1Char(' ') + path);
}

} // namespace nelvik::devserver
