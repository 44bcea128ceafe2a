#include "services/block_service.h"

#include "models/backend_schema.h"
#include "models/timestamp.h"
#include "nelvik/backend/backend_client.h"
#include "nelvik/core/errors.h"

#include <QJsonArray>
#include <QJsonObject>

namespace nelvik::app {

namespace {

namespace blocks = schema::blocks;

QLatin1String s(const char* name)
{
    return QLatin1String(name);
}

backend::BackendClient& client()
{
    return backend::BackendClient::instance();
}

QJsonObject blockRow(const QString& blocker, const QString& blocked, const QString& createdAt)
{
    return QJsonObject{{s(blocks::kBlockerId), blocker}, {s(blocks::kBlockedId), blocked}, {s(blocks::kCreatedAt), createdAt}};
}

} // namespace

Task<bool> BlockService::isBlockedEitherWay(QString myId, QString otherId)
{
    // Queries are built outside the co_await: GCC 12 destroys temporaries of an awaited call twice.
    const backend::RestQuery all = client().from(s(blocks::kTable)).select(QStringLiteral("*"));
    const backend::RestQuery mineQuery = all.eq(s(blocks::kBlockerId), myId).eq(s(blocks::kBlockedId), otherId);
    const backend::RestQuery theirsQuery = all.eq(s(blocks::kBlockerId), otherId).eq(s(blocks::kBlockedId), myId);
    const auto mine = co_await mineQuery.maybeSingle();
    const auto theirs = co_await theirsQuery.maybeSingle();
    co_return mine.has_value() || theirs.has_value();
}

Task<void> BlockService::block(QString myId, QString otherId)
{
    const QString now = Timestamp::now().toBackendString();
    const QJsonArray rows{blockRow(myId, otherId, now), blockRow(otherId, myId, now)};
    const backend::RestQuery insert = client().from(s(blocks::kTable)).insert(rows).select(QStringLiteral("*"));
    const QJsonArray written = co_await insert.execute();
    if (written.size() < rows.size())
        throw Error(QStringLiteral("Блокировка не записана"));
}

Task<void> BlockService::unblock(QString myId, QString otherId)
{
    const backend::RestQuery remove = client().from(s(blocks::kTable))
                                          .remove()
                                          .or_(blocks::bothDirectionsFilter(myId, otherId))
                                          .select(s(blocks::kBlockerId));
    const QJsonArray removed = co_await remove.execute();
    if (removed.size() >= 2)
        co_return;
    // Fewer rows than the two directions: either the block was (partly) gone already, or the
    // backend skipped rows it does not let us delete.
    const bool stillBlocked = co_await isBlockedEitherWay(myId, otherId);
    if (stillBlocked)
        throw Error(QStringLiteral("Блокировка не снята"));
}

} // namespace nelvik::app
