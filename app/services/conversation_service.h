#pragma once
// The conversation screen's own reads and channels beyond the message operations of
// ChatService: the participants of a room, the peer of a direct room, the block rows between
// two users, a user's tag and presence, and the realtime channels of a room and of a user's row.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QObject>

#include "nelvik/backend/realtime_channel.h"
#include "nelvik/core/task.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace nelvik::app {

class ConversationService {
public:
    using RowCallback = std::function<void(const QJsonObject& row)>;

    // Whether the backend client holds a session now.
    static bool hasSession();

    // Participant rows of the room.
    static Task<int> countParticipants(QString roomId);
    // The participant of the room who is not `myId`; none when there is none.
    static Task<std::optional<QString>> findOtherParticipant(QString roomId, QString myId);
    // A block row in either direction between the two users (one lookup per direction).
    static Task<bool> isBlockedEitherWay(QString myId, QString otherId);
    // The tag of a users row (read with its avatar, which the callers do not use); none
    // without a row or a tag.
    static Task<std::optional<QString>> readTag(QString userId);

    struct Presence {
        bool found = false;             // the users row exists
        std::optional<QString> status;  // its `status`, none when null
    };
    static Task<Presence> readPresence(QString userId);

    // The room's channel: inserts and updates of its messages, each handed the new row, and
    // deletions, handed the old row. The callbacks are skipped once `context` is gone.
    backend::RealtimeChannel* openRoomChannel(const QString& roomId, RowCallback onInsert, RowCallback onUpdate,
                                              RowCallback onDelete, backend::RealtimeChannel::StatusCallback onStatus,
                                              const QObject* context);
    // Updates of one users row, handed the new row.
    backend::RealtimeChannel* openUserStatusChannel(const QString& userId, RowCallback onUpdate, const QObject* context);
    // Leaves and forgets a channel; nothing when it is none or the client is gone.
    static void removeChannel(backend::RealtimeChannel* channel);
};

} // namespace nelvik::app
