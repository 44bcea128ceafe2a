/*
 * Builds backend queries and a realtime subscription on the users table for one other person, each
 * filtered by the id column equal to the given user id. The two reads return an optional row
 * through maybeSingle. The channel method attaches an UPDATE listener and a status callback, both
 * tied to the given context, and returns the channel.
 */
#include "services/peer_profile_service.h"

#include "models/backend_schema.h"
#include "services/backend_access.h"

namespace nelvik::app {

Task<std::optional<QJsonObject>> PeerProfileService::readContactCard(QString userId)
{
    using namespace schema::users;
    co_return co_await backendClient()
        .from(QLatin1String(kTable))
        .select(QStringLiteral("id, name, tag, avatar_url, status, phone"))
        .eq(QLatin1String(kId), userId)
        .maybeSingle();
}

Task<std::optional<QJsonObject>> PeerProfileService::readRole(QString userId)
{
    using namespace schema::users;
    co_return co_await backendClient().from(QLatin1String(kTable)).select(QLatin1String(kRole)).eq(QLatin1String(kId), userId).maybeSingle();
}

backend::RealtimeChannel* PeerProfileService::openUserRowChannel(const QString& name, const QString& userId,
                                                                 RowCallback onUpdate,
                                                                 backend::RealtimeChannel::StatusCallback onStatus,
                                                                 const QObject* context)
{
    backend::RealtimeChannel* channel = backendClient().channel(name);
    // The filter text is the id column name, "=eq." and the raw user id, so only that one row's
    // updates arrive.
    channel->onPostgresChanges({.event = QStringLiteral("UPDATE"), .schema = QLatin1String(schema::kSchema),
                                .table = QLatin1String(schema::users::kTable),
                                .filter = QLatin1String(schema::users::kId) + QStringLiteral("=eq.") + userId},
                               [onUpdate = std::move(onUpdate)](const QJsonObject& payload) {
                                   // Only the payload's "new" object reaches onUpdate; if it is
                                   // missing, toObject yields an empty object, which is still
                                   // delivered.
                                   onUpdate(payload.value(QLatin1String("new")).toObject());
                               },
                               context);
    channel->subscribe(std::move(onStatus), context);
    return channel;
}

} // namespace nelvik::app
