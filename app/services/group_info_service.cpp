/*
 * Reads a group room's row and its participants joined with their users, and removes one user from
 * a group. leave() deletes the user's participant row and, when the delete reports nothing, reads
 * again to tell "already gone" from "still there".
 */
#include "services/group_info_service.h"

#include "models/backend_schema.h"
#include "services/backend_access.h"
#include "nelvik/core/errors.h"

namespace nelvik::app {

namespace {

namespace rp = schema::room_participants;

// Wraps the schema's C-string names for the query builder.
QLatin1String s(const char* name)
{
    return QLatin1String(name);
}


} // namespace

// Queries are built outside the co_await: GCC 12 destroys temporaries of an awaited call twice.

Task<std::optional<QJsonObject>> GroupInfoService::readRoom(QString roomId)
{
    const backend::RestQuery query =
        backendClient().from(s(schema::rooms::kTable)).select(QStringLiteral("*")).eq(s(schema::rooms::kId), roomId);
    co_return co_await query.maybeSingle();
}

Task<QJsonArray> GroupInfoService::readMembers(QString roomId)
{
    const backend::RestQuery query = backendClient().from(s(rp::kTable)).select(s(rp::kSelectWithUser)).eq(s(rp::kRoomId), roomId);
    co_return co_await query.execute();
}

Task<void> GroupInfoService::leave(QString roomId, QString userId)
{
    const backend::RestQuery mine = backendClient().from(s(rp::kTable)).eq(s(rp::kRoomId), roomId).eq(s(rp::kProfileId), userId);
    // Selecting after remove asks for the deleted rows back, so an empty result means nothing was
    // reported deleted.
    const backend::RestQuery remove = mine.remove().select(s(rp::kProfileId));
    const QJsonArray removed = co_await remove.execute();
    if (!removed.isEmpty())
        co_return;
    // An empty delete result is checked by reading again: no row left counts as success, while a
    // remaining row throws.
    const backend::RestQuery left = mine.select(s(rp::kProfileId)).limit(1);
    const QJsonArray remaining = co_await left.execute();
    if (!remaining.isEmpty())
        throw Error(QStringLiteral("участие в группе не удалено"));
}

} // namespace nelvik::app
