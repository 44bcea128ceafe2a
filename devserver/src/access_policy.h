#pragma once
// Who may write what. Reads need only the publishable key; every write needs a user session,
// and a session acts as the `users` row whose e-mail is the session's (case-insensitive).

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

    // Throws ApiError when the caller may not write to the table at all.
    void requireWriter(const QString& table) const;
    void checkInsert(const QString& table, const QJsonObject& row);
    void checkUpdate(const QString& table, const QJsonObject& oldRow, const QJsonObject& changes);
    void checkDelete(const QString& table, const QJsonObject& oldRow);

private:
    bool isService() const { return _caller.role == Caller::Role::Service; }
    bool ownsUserRow(const QJsonObject& row) const;
    bool isOwnUserId(const QString& id);
    bool participates(const QString& roomId);
    [[noreturn]] void refuse(const QString& table) const;

    Database& _db;
    Caller _caller;
    std::optional<QSet<QString>> _ownIds;
    QHash<QString, bool> _rooms;
};

} // namespace nelvik::devserver
