#pragma once
// Who may write what, table by table (what may be read is ReadRules'). Every write needs a
// user session, and a session acts as the `users` rows whose e-mail is the session's
// (case-insensitive). A table without a rule here takes no writes from a session.
//
// As row-level security does: an update or delete skips the rows the caller may not touch
// (no error, fewer rows), while an insert, or an update whose new row breaks the rule, is
// refused with 42501. Server-owned columns (ids, `users.role`, the copies in `messages`) are
// never taken from a session.

#include "row_change.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <optional>

namespace nelvik::devserver {

class Database;

class AccessPolicy {
public:
    AccessPolicy(Database& db, const Caller& caller);

    bool isService() const { return _caller.role == Caller::Role::Service; }
    // Throws ApiError (401) for a caller without a session.
    void requireWriter(const QString& table) const;
    // Throws ApiError (42501) when the new row may not be written.
    void checkInsert(const QString& table, const QJsonObject& row);
    // Whether the row is one the caller may change this way; other rows are skipped silently.
    bool mayUpdate(const QString& table, const QJsonObject& oldRow, const QJsonObject& changes);
    // Throws ApiError (42501) when the changed row would break the rule.
    void checkUpdate(const QString& table, const QJsonObject& oldRow, const QJsonObject& changes);
    bool mayDelete(const QString& table, const QJsonObject& oldRow);

private:
    bool ownsUserRow(const QJsonObject& row) const;
    bool isOwnUserId(const QString& id);
    bool participates(const QString& roomId);
    bool sharesDirectRoom(const QString& otherUserId);
    // A direct room with a block, in either direction, between its people.
    bool isBlockedDirectRoom(const QString& roomId);
    bool mayWriteBlock(const QJsonObject& row);
    [[noreturn]] void refuse(const QString& table) const;
    void requireUnchanged(const QString& table, const QJsonObject& oldRow, const QJsonObject& changes,
                          const QString& column) const;

    Database& _db;
    Caller _caller;
    std::optional<QSet<QString>> _ownIds;
    QHash<QString, bool> _rooms;
    QHash<QString, bool> _directPeers;
};

} // namespace nelvik::devserver
