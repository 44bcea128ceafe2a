#pragma once
// What the group information dialog reads and writes: the room's row, its members with
// their users rows, and the signed-in user's own membership, which leaving deletes.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QObject>

#include "nelvik/core/task.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace nelvik::app {

class GroupInfoService {
public:
    // The room's row, all columns; none when there is no such room.
    static Task<std::optional<QJsonObject>> readRoom(QString roomId);
    // The room's participant rows, each with `profile_id` and the embedded `users` record;
    // members without a users row are left out. In the backend's order.
    static Task<QJsonArray> readMembers(QString roomId);
    // Deletes the user's participant rows of the room. Throws when a row of theirs is still
    // there afterwards (the backend skipped the delete); no row at all is the wanted end.
    static Task<void> leave(QString roomId, QString userId);
};

} // namespace nelvik::app
