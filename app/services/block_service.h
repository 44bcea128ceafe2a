#pragma once
// The block between two users: two rows of `blocks`, one per direction, written and removed
// together. Row rules may skip a write without an error, so both writes ask for the rows back
// and fail when the block did not end up as asked.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QObject>

#include "nelvik/core/task.h"

#include <QString>

namespace nelvik::app {

class BlockService {
public:
    // A block row in either direction (one lookup per direction).
    Task<bool> isBlockedEitherWay(QString myId, QString otherId);
    // Inserts both directions in one request, stamped now; throws unless both came back.
    Task<void> block(QString myId, QString otherId);
    // Deletes both directions in one request. A block already lifted (by the other person)
    // is the wanted end; throws only when a block row is still there afterwards.
    Task<void> unblock(QString myId, QString otherId);
};

} // namespace nelvik::app
