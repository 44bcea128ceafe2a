#include "access_policy.h"

#include "api_error.h"
#include "database.h"

namespace nelvik::devserver {

namespace {

bool sameAddress(const QString& a, const QString& b)
{
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

QString text(const QJsonObject& row, const char* column) { return row.value(QLatin1String(column)).toString(); }

bool isTable(const QString& table, const char* name) { return table == QLatin1String(name); }

bool isSet(const QJsonObject& row, const char* column)
{
    const QJsonValue v = row.value(QLatin1String(column));
    return !v.isUndefined() && !v.isNull();
}

// Columns of `messages` that every participant may change: pinning belongs to the room.
bool onlyRoomWideFlags(const QJsonObject& changes)
{
    for (auto it = changes.begin(); it != changes.end(); ++it)
        if (it.key() != QLatin1String("is_pinned") && it.key() != QLatin1String("pinned_at"))
            return false;
    return true;
}

// Copies of the author and the quoted message, filled in by the server at insert.
const char* const kMessageCopies[] = {"sender_name", "sender_tag", "sender_avatar",
                                      "reply_to_id", "reply_to_content", "reply_to_sender"};

} // namespace

AccessPolicy::AccessPolicy(Database& db, const Caller& caller) : _db(db), _caller(caller) {}

void AccessPolicy::requireWriter(const QString& table) const
{
    if (_caller.role == Caller::Role::Anonymous)
        throw ApiError::rest(401, QStringLiteral("42501"),
                             QStringLiteral("permission denied for table %1").arg(table),
                             QStringLiteral("Writes need a signed-in user session."),
                             QStringLiteral("Send the session's access token as the Bearer token."));
}

void AccessPolicy::refuse(const QString& table) const
{
    throw ApiError::rest(403, QStringLiteral("42501"),
                         QStringLiteral("new row violates row-level security policy for table \"%1\"").arg(table));
}

void AccessPolicy::requireUnchanged(const QString& table, const QJsonObject& oldRow, const QJsonObject& changes,
                                    const QString& column) const
{
    if (!changes.contains(column))
        return;
    const QJsonValue now = changes.value(column);
    const QJsonValue before = oldRow.value(column);
    const bool bothNull = (now.isNull() || now.isUndefined()) && (before.isNull() || before.isUndefined());
    if (!bothNull && now != before)
        refuse(table);
}

bool AccessPolicy::ownsUserRow(const QJsonObject& row) const
{
    return sameAddress(text(row, "email"), _caller.email);
}

bool AccessPolicy::isOwnUserId(const QString& id)
{
    if (!_ownIds) {
        _ownIds.emplace();
        for (const QVariantList& r : _db.query(QStringLiteral("SELECT id FROM users WHERE email = ? COLLATE NOCASE"),
                                               {_caller.email}))
            _ownIds->insert(r.value(0).toString());
    }
    return !id.isEmpty() && _ownIds->contains(id);
}

bool AccessPolicy::participates(const QString& roomId)
{
    if (roomId.isEmpty())
        return false;
    auto it = _rooms.find(roomId);
    if (it != _rooms.end())
        return *it;
    const bool yes = !_db.query(QStringLiteral("SELECT 1 FROM room_participants p JOIN users u ON u.id = p.profile_id "
                                               "WHERE p.room_id = ? AND u.email = ? COLLATE NOCASE LIMIT 1"),
                                {roomId, _caller.email})
                          .isEmpty();
    _rooms.insert(roomId, yes);
    return yes;
}

bool AccessPolicy::sharesDirectRoom(const QString& otherUserId)
{
    if (otherUserId.isEmpty())
        return false;
    auto it = _directPeers.find(otherUserId);
    if (it != _directPeers.end())
        return *it;
    // A room without a type counts as direct, as the chat list reads it.
    const bool yes =
        !_db.query(QStringLiteral("SELECT 1 FROM room_participants mine JOIN users u ON u.id = mine.profile_id "
                                  "JOIN room_participants theirs ON theirs.room_id = mine.room_id "
                                  "JOIN rooms r ON r.id = mine.room_id "
                                  "WHERE u.email = ? COLLATE NOCASE AND theirs.profile_id = ? "
                                  "AND (r.type IS NULL OR r.type = '' OR r.type = 'direct') LIMIT 1"),
                   {_caller.email, otherUserId})
             .isEmpty();
    _directPeers.insert(otherUserId, yes);
    return yes;
}

bool AccessPolicy::isBlockedDirectRoom(const QString& roomId)
{
    // A room without a type counts as direct, as the chat list reads it.
    return !_db.query(QStringLiteral("SELECT 1 FROM rooms r JOIN room_participants a ON a.room_id = r.id "
                                     "JOIN room_participants b ON b.room_id = r.id "
                                     "JOIN blocks k ON k.blocker_id = a.profile_id AND k.blocked_id = b.profile_id "
                                     "WHERE r.id = ? AND (r.type IS NULL OR r.type = '' OR r.type = 'direct') LIMIT 1"),
                      {roomId})
                .isEmpty();
}

// One direction of a block: the caller's user on one side, someone it shares a direct room
// with on the other. Both directions are written together, and either person may lift them.
bool AccessPolicy::mayWriteBlock(const QJsonObject& row)
{
    const QString blocker = text(row, "blocker_id");
    const QString blocked = text(row, "blocked_id");
    if (blocker.isEmpty() || blocked.isEmpty() || blocker == blocked)
        return false;
    return (isOwnUserId(blocker) && sharesDirectRoom(blocked)) || (isOwnUserId(blocked) && sharesDirectRoom(blocker));
}

void AccessPolicy::checkInsert(const QString& table, const QJsonObject& row)
{
    if (isService())
        return;
    requireWriter(table);
    // Ids are the server's: a chosen id could take over a deleted user's rooms.
    if (isSet(row, "id"))
        refuse(table);
    if (isTable(table, "users")) {
        if (!ownsUserRow(row) || isSet(row, "role"))
            refuse(table);
    } else if (isTable(table, "messages")) {
        // Nobody writes into a direct room with a block between its two people, whichever of
        // them blocked and whatever the screen knew when it sent.
        if (!participates(text(row, "room_id")) || !isOwnUserId(text(row, "profile_id"))
            || isBlockedDirectRoom(text(row, "room_id")))
            refuse(table);
    } else if (isTable(table, "pinned_messages_history")) {
        if (!participates(text(row, "room_id")))
            refuse(table);
    } else if (isTable(table, "blocks")) {
        if (!mayWriteBlock(row))
            refuse(table);
    } else {
        // rooms, room_participants, gifts, user_gifts: made on the admin side.
        refuse(table);
    }
}

bool AccessPolicy::mayUpdate(const QString& table, const QJsonObject& oldRow, const QJsonObject& changes)
{
    if (isService())
        return true;
    if (isTable(table, "users"))
        // A row without an address may be claimed (the sign-in fills it in); checkUpdate
        // then demands the caller's own address.
        return ownsUserRow(oldRow) || text(oldRow, "email").isEmpty();
    if (isTable(table, "messages"))
        return participates(text(oldRow, "room_id"))
               && (onlyRoomWideFlags(changes) || isOwnUserId(text(oldRow, "profile_id")));
    if (isTable(table, "pinned_messages_history"))
        return participates(text(oldRow, "room_id"));
    return false;
}

void AccessPolicy::checkUpdate(const QString& table, const QJsonObject& oldRow, const QJsonObject& changes)
{
    if (isService())
        return;
    requireWriter(table);
    requireUnchanged(table, oldRow, changes, QStringLiteral("id"));
    if (isTable(table, "users")) {
        requireUnchanged(table, oldRow, changes, QStringLiteral("role"));
        const QString email = changes.contains(QStringLiteral("email")) ? text(changes, "email") : text(oldRow, "email");
        if (!sameAddress(email, _caller.email))
            refuse(table);
    } else if (isTable(table, "messages")) {
        requireUnchanged(table, oldRow, changes, QStringLiteral("profile_id"));
        for (const char* column : kMessageCopies)
            requireUnchanged(table, oldRow, changes, QString::fromLatin1(column));
        // Moving a message is writing it into the room it moves to.
        if (changes.contains(QStringLiteral("room_id"))
            && (!participates(text(changes, "room_id"))
                || (text(changes, "room_id") != text(oldRow, "room_id") && isBlockedDirectRoom(text(changes, "room_id")))))
            refuse(table);
    } else if (isTable(table, "pinned_messages_history")) {
        if (changes.contains(QStringLiteral("room_id")) && !participates(text(changes, "room_id")))
            refuse(table);
    } else {
        refuse(table);
    }
}

bool AccessPolicy::mayDelete(const QString& table, const QJsonObject& oldRow)
{
    if (isService())
        return true;
    if (isTable(table, "users"))
        return ownsUserRow(oldRow);
    // Clearing a history removes every message of the room, whoever wrote it.
    if (isTable(table, "messages") || isTable(table, "pinned_messages_history"))
        return participates(text(oldRow, "room_id"));
    // Leaving a group removes one's own membership only.
    if (isTable(table, "room_participants"))
        return isOwnUserId(text(oldRow, "profile_id"));
    if (isTable(table, "blocks"))
        return mayWriteBlock(oldRow);
    return false;
}

} // namespace nelvik::devserver
