#include "read_rules.h"

#include "database.h"
#include "schema.h"

namespace nelvik::devserver {

namespace {

bool isOneOf(const QString& table, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (table == QLatin1String(name))
            return true;
    return false;
}

// The caller's own user ids and the rooms they take part in, as subqueries on the address.
const QString kOwnIds = QStringLiteral("(SELECT ou.id FROM users ou WHERE ou.email = ? COLLATE NOCASE)");
const QString kOwnRooms = QStringLiteral("(SELECT op.room_id FROM room_participants op JOIN users ou "
                                         "ON ou.id = op.profile_id WHERE ou.email = ? COLLATE NOCASE)");

} // namespace

std::optional<ReadRules::Condition> ReadRules::condition(const QString& table, const Caller& caller,
                                                         const QString& alias)
{
    if (caller.role == Caller::Role::Service || isOneOf(table, {"users", "gifts", "user_gifts"}))
        return std::nullopt;
    const bool roomRows = isOneOf(table, {"messages", "pinned_messages_history", "room_participants"});
    const bool knownTable = roomRows || isOneOf(table, {"rooms", "blocks"});
    // A table without a rule here, or a caller without an address, reads nothing.
    if (!knownTable || caller.role != Caller::Role::User || caller.email.isEmpty())
        return Condition{QStringLiteral("0"), {}};
    const QString a = alias + QLatin1Char('.');
    if (roomRows)
        return Condition{a + QStringLiteral("\"room_id\" IN ") + kOwnRooms, {caller.email}};
    if (table == QLatin1String("rooms"))
        return Condition{a + QStringLiteral("\"id\" IN ") + kOwnRooms, {caller.email}};
    return Condition{QStringLiteral("(%1\"blocker_id\" IN %2 OR %1\"blocked_id\" IN %2)").arg(a, kOwnIds),
                     {caller.email, caller.email}};
}

bool ReadRules::mayRead(Database& db, const QString& table, const Caller& caller, const QString& id)
{
    const std::optional<Condition> rule = condition(table, caller, QStringLiteral("t0"));
    if (!rule)
        return true;
    if (!Schema::instance().table(table))
        return false;
    if (rule->sql == QLatin1String("0") || id.isEmpty())
        return false;
    // The table name comes from the schema (the caller checked it), never from a request.
    QVariantList params{id};
    params << rule->params;
    return !db.query(QStringLiteral("SELECT 1 FROM \"%1\" AS t0 WHERE t0.\"id\" = ? AND %2 LIMIT 1").arg(table, rule->sql),
                     params)
                .isEmpty();
}

} // namespace nelvik::devserver
