#pragma once
// What the direct conversation's information dialog and the profile card read of another
// person: the `users` columns they show, the role, and a channel on updates of that row.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QObject>

#include "nelvik/backend/realtime_channel.h"
#include "nelvik/core/task.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace nelvik::app {

class PeerProfileService {
public:
    using RowCallback = std::function<void(const QJsonObject& row)>;

    // id, name, tag, avatar_url, status and phone of one user; none without a row.
    static Task<std::optional<QJsonObject>> readContactCard(QString userId);
    // The row with only `role`; none without a row.
    static Task<std::optional<QJsonObject>> readRole(QString userId);

    // A channel named `name` on updates of the users row `userId`, each handed the new row.
    // Both callbacks are skipped once `context` is gone.
    backend::RealtimeChannel* openUserRowChannel(const QString& name, const QString& userId, RowCallback onUpdate,
                                                 backend::RealtimeChannel::StatusCallback onStatus,
                                                 const QObject* context);
};

} // namespace nelvik::app
