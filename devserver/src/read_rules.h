#pragma once
// Which rows a caller may read, table by table, as one SQL condition on a row alias. The same
// condition decides the REST reads (the rows asked for and every embedded row) and whether a
// changed row goes out to a realtime subscriber, so the two never disagree.
//
// - `messages`, `pinned_messages_history`, `room_participants`: rows of a room in which the
//   session's user has a participant row; `rooms`: those rooms.
// - `blocks`: rows in which the session's user is the blocker or the blocked.
// - `users`, `gifts`, `user_gifts`: every row (the sign-in, registration and profile reads
//   need them before and without a session); `password_hash` is never returned anyway.
// - Without a session no row of the protected tables; the service key reads everything.
// A session acts as the `users` rows whose e-mail is the session's, case-insensitively.

#include "row_change.h"

#include <QString>
#include <QVariantList>

#include <optional>

namespace nelvik::devserver {

class Database;

class ReadRules {
public:
    struct Condition {
        QString sql; // an SQL condition on the alias; parameters bound in order
        QVariantList params;
    };

    // The rows of `table` that `caller` may read, as a condition on `alias`; none when every
    // row may be read.
    static std::optional<Condition> condition(const QString& table, const Caller& caller, const QString& alias);
    // Whether `caller` may read the row of `table` with this id as it is stored now.
    static bool mayRead(Database& db, const QString& table, const Caller& caller, const QString& id);
};

} // namespace nelvik::devserver
