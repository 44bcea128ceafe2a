/*
 * Writes and removes the mutual block rows through the backend client and checks the outcome
 * against the rows the backend sends back. holdsDirection scans a returned array for one
 * blocker-to-blocked pair. Blocking needs both pairs in the insert's answer. Unblocking accepts a
 * partial delete when ConversationService then reports no block in either direction.
 */
#include "services/block_service.h"

#include "models/backend_schema.h"
#include "models/timestamp.h"
#include "services/backend_access.h"
#include "nelvik/core/errors.h"
#include "services/conversation_service.h"

#include <QJsonArray>
#include <QJsonObject>

namespace nelvik::app {

namespace {

namespace blocks = schema::blocks;

// Both sides are compared through toVariant().toString(), so an id sent back as a number or as
// text matches the given text.
bool holdsDirection(const QJsonArray& rows, const QString& blocker, const QString& blocked)
{
    for (const QJsonValue& value : rows) {
        const QJsonObject row = value.toObject();
        if (row.value(QLatin1String(blocks::kBlockerId)).toVariant().toString() == blocker
            && row.value(QLatin1String(blocks::kBlockedId)).toVariant().toString() == blocked)
            return true;
    }
    return false;
}

} // namespace

Task<void> BlockService::blockEachOther(QString myId, QString otherId)
{
    // One timestamp is shared by both rows.
    const QString at = Timestamp::now().toBackendString();
    const QJsonArray rows{
        QJsonObject{{QLatin1String(blocks::kBlockerId), myId}, {QLatin1String(blocks::kBlockedId), otherId}, {QLatin1String(blocks::kCreatedAt), at}},
        QJsonObject{{QLatin1String(blocks::kBlockerId), otherId}, {QLatin1String(blocks::kBlockedId), myId}, {QLatin1String(blocks::kCreatedAt), at}},
    };
    // select("*") makes the insert send back the rows it wrote; rows skipped by the rules are
    // simply missing from the answer.
    const QJsonArray written = co_await backendClient().from(QLatin1String(blocks::kTable)).insert(rows).select(QStringLiteral("*")).execute();
    if (!holdsDirection(written, myId, otherId) || !holdsDirection(written, otherId, myId))
        throw Error(QStringLiteral("Блокировка не сохранена"));
}

Task<void> BlockService::unblockEachOther(QString myId, QString otherId)
{
    const QJsonArray removed = co_await backendClient()
                                   .from(QLatin1String(blocks::kTable))
                                   .remove()
                                   .or_(blocks::bothDirectionsFilter(myId, otherId))
                                   .select(QStringLiteral("*"))
                                   .execute();
    if (holdsDirection(removed, myId, otherId) && holdsDirection(removed, otherId, myId))
        co_return;
    // Fewer rows than two: either the other person lifted the block first, or the rules
    // skipped our delete. Only a look tells which.
    ConversationService conversation;
    // A throw from this check propagates unchanged.
    const bool stillBlocked = co_await conversation.isBlockedEitherWay(myId, otherId);
    if (stillBlocked)
        throw Error(QStringLiteral("Блокировка не снята"));
}

} // namespace nelvik::app
