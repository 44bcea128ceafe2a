#pragma once
// The block between the signed-in user and the peer of a direct room: two `blocks` rows, one
// per direction, written and removed in one request each. Row rules on the backend skip rows
// silently, so both writes ask for the rows back and fail when what had to change did not.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QObject>

#include "nelvik/core/task.h"

#include <QString>

namespace nelvik::app {

class BlockService {
public:
    // Inserts both directions with the current local time. Throws the backend's error, or
    // nelvik::Error when the answer holds fewer than the two rows.
    static Task<void> blockEachOther(QString myId, QString otherId);
    // Deletes both directions with the "or" filter. A block that is already gone (lifted by
    // the other person meanwhile) counts as done; one still there afterwards throws.
    static Task<void> unblockEachOther(QString myId, QString otherId);
};

} // namespace nelvik::app
