#include "services/block_service.h"

#include "models/backend_schema.h"
#include "models/timestamp.h"
#include "nelvik/backend/backend_client.h"
#include "nelvik/core/errors.h"
#include "services/conversation_service.h"

#include <QJsonArray>
#include <QJsonObject>

namespace nelvik::app {

namespace {

using namespace schema::blocks;

backend::BackendClient& client()
{
    return backend::BackendClient::instance();
}

bool holdsDirection(const QJsonArray& rows, const QString& blocker, const QString& blocked)
{
    for (const QJsonValue& value : rows) {
        const QJsonObject row = value.toObject();
        if (row.value(QLatin1String(kBlockerId)).toVariant().toString() == blocker
            && row.value(QLatin1String(kBlockedId)).toVariant().toString() == blocked)
            return true;
    }
    return false;
}

} // namespace

Task<void> BlockService::blockEachOther(QString myId, QString otherId)
{
    const QString at = Timestamp::now().toBackendString();
    const QJsonArray rows{
        QJsonObject{{QLatin1String(kBlockerId), myId}, {QLatin1String(kBlockedId), otherId}, {QLatin1String(kCreatedAt), at}},
        QJsonObject{{QLatin1String(kBlockerId), otherId}, {QLatin1String(kBlockedId), myId}, {QLatin1String(kCreatedAt), at}},
    };
    const QJsonArray written = co_await client().from(QLatin1String(kTable)).insert(rows).select(QStringLiteral("*")).execute();
    if (!holdsDirection(written, myId, otherId) || !holdsDirection(written, otherId, myId))
        throw Error(QStringLiteral("Блокировка не сохранена"));
}

Task<void> BlockService::unblockEachOther(QString myId, QString otherId)
{
    const QJsonArray removed = co_await client()
                                   .from(QLatin1String(kTable))
                                   .remove()
                                   .or_(bothDirectionsFilter(myId, otherId))
                                   .select(QStringLiteral("*"))
                                   .execute();
    if (holdsDirection(removed, myId, otherId) && holdsDirection(removed, otherId, myId))
        co_return;
    // Fewer rows than two: either the other person lifted the block first, or the rules
    // skipped our delete. Only a look tells which.
    ConversationService conversation;
    const bool stillBlocked = co_await conversation.isBlockedEitherWay(myId, otherId);
    if (stillBlocked)
        throw Error(QStringLiteral("Блокировка не снята"));
}

} // namespace nelvik::app
