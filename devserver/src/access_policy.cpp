#include "access_policy.h"

#include "api_error.h"
#include "database.h"

namespace nelvik::devserver {

namespace {

bool sameAddress(const QString& a, const QString& b)
{
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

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

bool AccessPolicy::ownsUserRow(const QJsonObject& row) const
{
    return sameAddress(row.value(QStringLiteral("email")).toString(), _caller.email);
}

bool AccessPolicy::isOwnUserId(const QString& id)
{
    if (!_ownIds) {
        _ownIds.emplace();
        for (const QVariantList& r : _db.query(QStringLiteral("SELECT id FROM users WHERE email = ? COLLATE NOCASE"),
                                               {_caller.email}))
            _ownIds->insert(r.value(0).toString());
    }
    return _ownIds->contains(id);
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

void AccessPolicy::checkInsert(const QString& table, const QJsonObject& row)
{
    if (isService())
        return;
    requireWriter(table);
    if (table == QLatin1String("users")) {
        if (!ownsUserRow(row))
            refuse(table);
    } else if (table == QLatin1String("messages")) {
        if (!participates(row.value(QStringLiteral("room_id")).toString())
            || !isOwnUserId(row.value(QStringLiteral("profile_id")).toString()))
            refuse(table);
    } else if (table == QLatin1String("pinned_messages_history") || table == QLatin1String("room_participants")) {
        if (!participates(row.value(QStringLiteral("room_id")).toString()))
            refuse(table);
    }
}

void AccessPolicy::checkUpdate(const QString& table, const QJsonObject& oldRow, const QJsonObject& changes)
{
    if (isService())
        return;
    requireWriter(table);
    if (table == QLatin1String("users")) {
        const bool hasEmail = !oldRow.value(QStringLiteral("email")).toString().isEmpty();
        if (changes.contains(QStringLiteral("email"))) {
            // A row keeps its owner's address; a row without one may take only the caller's own.
            if (!sameAddress(changes.value(QStringLiteral("email")).toString(), _caller.email))
                refuse(table);
            if (hasEmail && !ownsUserRow(oldRow))
                refuse(table);
        } else if (!ownsUserRow(oldRow)) {
            refuse(table);
        }
    } else if (table == QLatin1String("messages")) {
        if (!participates(oldRow.value(QStringLiteral("room_id")).toString()))
            refuse(table);
        if (changes.contains(QStringLiteral("room_id"))
            && !participates(changes.value(QStringLiteral("room_id")).toString()))
            refuse(table);
        if (changes.contains(QStringLiteral("profile_id"))
            && !isOwnUserId(changes.value(QStringLiteral("profile_id")).toString()))
            refuse(table);
    } else if (table == QLatin1String("pinned_messages_history") || table == QLatin1String("room_participants")) {
        if (!participates(oldRow.value(QStringLiteral("room_id")).toString()))
            refuse(table);
        if (changes.contains(QStringLiteral("room_id"))
            && !participates(changes.value(QStringLiteral("room_id")).toString()))
            refuse(table);
    }
}

void AccessPolicy::checkDelete(const QString& table, const QJsonObject& oldRow)
{
    if (isService())
        return;
    requireWriter(table);
    if (table == QLatin1String("users")) {
        if (!ownsUserRow(oldRow))
            refuse(table);
    } else if (table == QLatin1String("messages") || table == QLatin1String("pinned_messages_history")
               || table == QLatin1String("room_participants")) {
        if (!participates(oldRow.value(QStringLiteral("room_id")).toString()))
            refuse(table);
    }
}

} // namespace nelvik::devserver
