#pragma once
// One changed row, as the realtime side announces it.

#include <QJsonObject>
#include <QString>

namespace nelvik::devserver {

struct RowChange {
    QString table;
    QString type;          // "INSERT", "UPDATE", "DELETE"
    QJsonObject record;    // the new row (hidden columns left out)
    QJsonObject oldRecord; // the row before (UPDATE, DELETE)
};

// Who is asking: the key alone, a user session, or the service key.
struct Caller {
    enum class Role { Anonymous, User, Service };
    Role role = Role::Anonymous;
    QString authUserId;
    QString email;
    QString sessionId;
};

} // namespace nelvik::devserver
