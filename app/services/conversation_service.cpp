/*
 * Implements the conversation screen's reads and realtime channels over the process-wide backend
 * client. Each read is one awaited query (two for the block check) against a table named by the
 * schema constants, reduced to a count, an id, a flag, a tag or a presence. The channel openers
 * attach filtered change listeners to a channel named for the room or the user, each callback
 * wrapped so it gets only the row part of the change payload, and subscribe once the listeners are
 * in place. hasSession and removeChannel check that the client is initialized before they reach
 * it.
 */
#include "services/conversation_service.h"

#include "models/backend_schema.h"
#include "services/backend_access.h"

#include <QJsonArray>

namespace nelvik::app {

namespace {


// The filter text of a realtime listener: a column "x" and a value "7" give "x=eq.7", with the
// value appended as it is.
QString eqFilter(const char* column, const QString& value)
{
    return QLatin1String(column) + QStringLiteral("=eq.") + value;
}

// Hands the callback the payload's "new" object; a payload without one gives an empty object,
// since toObject of a missing value is empty.
ConversationService::RowCallback newRowOf(ConversationService::RowCallback callback)
{
    return [callback = std::move(callback)](const QJsonObject& payload) {
        callback(payload.value(QLatin1String("new")).toObject());
    };
}

// The same for the "old" object, the row as it was before the change.
ConversationService::RowCallback oldRowOf(ConversationService::RowCallback callback)
{
    return [callback = std::move(callback)](const QJsonObject& payload) {
        callback(payload.value(QLatin1String("old")).toObject());
    };
}

} // namespace

bool ConversationService::hasSession()
{
    // The && stops before backendClient() is called when no client is initialized.
    return backend::BackendClient::isInitialized() && backendClient().auth().currentSession().has_value();
}

Task<int> ConversationService::countParticipants(QString roomId)
{
    // Whole rows are fetched only to be counted; the result is the size of the returned array.
    const QJsonArray rows = co_await backendClient()
                                .from(QLatin1String(schema::room_participants::kTable))
                                .select(QStringLiteral("*"))
                                .eq(QLatin1String(schema::room_participants::kRoomId), roomId)
                                .execute();
    co_return int(rows.size());
}

Task<std::optional<QString>> ConversationService::findOtherParticipant(QString roomId, QString myId)
{
    using namespace schema::room_participants;
    const auto participant = co_await backendClient()
                                 .from(QLatin1String(kTable))
                                 .select(QLatin1String(kProfileId))
                                 .eq(QLatin1String(kRoomId), roomId)
                                 .neq(QLatin1String(kProfileId), myId)
                                 .maybeSingle();
    // No matching row means the room has no participant other than `myId`.
    if (!participant)
        co_return std::nullopt;
    // Going through QVariant turns a numeric id into text as well as a string one.
    co_return participant->value(QLatin1String(kProfileId)).toVariant().toString();
}

Task<bool> ConversationService::isBlockedEitherWay(QString myId, QString otherId)
{
    using namespace schema::blocks;
    const auto mine = co_await backendClient().from(QLatin1String(kTable)).select(QStringLiteral("*"))
                          .eq(QLatin1String(kBlockerId), myId).eq(QLatin1String(kBlockedId), otherId)
                          .maybeSingle();
    // The second direction is queried only after the first has finished; a row in either one means
    // blocked.
    const auto theirs = co_await backendClient().from(QLatin1String(kTable)).select(QStringLiteral("*"))
                            .eq(QLatin1String(kBlockerId), otherId).eq(QLatin1String(kBlockedId), myId)
                            .maybeSingle();
    co_return mine.has_value() || theirs.has_value();
}

Task<std::optional<QString>> ConversationService::readTag(QString userId)
{
    using namespace schema::users;
    // The select list is the two column names joined by a comma, e.g. "a,b".
    const QString columns = QLatin1String(kTag) + QLatin1Char(',') + QLatin1String(kAvatarUrl);
    const auto row = co_await backendClient().from(QLatin1String(kTable))
                         .select(columns)
                         .eq(QLatin1String(kId), userId)
                         .maybeSingle();
    if (!row)
        co_return std::nullopt;
    const QJsonValue tag = row->value(QLatin1String(kTag));
    // A null or non-string tag gives none, the same as a missing row.
    if (!tag.isString())
        co_return std::nullopt;
    co_return tag.toString();
}

Task<ConversationService::Presence> ConversationService::readPresence(QString userId)
{
    using namespace schema::users;
    const auto row = co_await backendClient().from(QLatin1String(kTable))
                         .select(QLatin1String(kStatus))
                         .eq(QLatin1String(kId), userId)
                         .maybeSingle();
    // `found` tells a missing users row apart from a row whose status is null, which leaves
    // `status` empty in both cases.
    Presence presence;
    if (row) {
        presence.found = true;
        const QJsonValue status = row->value(QLatin1String(kStatus));
        if (status.isString())
            presence.status = status.toString();
    }
    co_return presence;
}

backend::RealtimeChannel* ConversationService::openRoomChannel(const QString& roomId, RowCallback onInsert,
                                                               RowCallback onUpdate, RowCallback onDelete,
                                                               backend::RealtimeChannel::StatusCallback onStatus,
                                                               const QObject* context)
{
    const QString schemaName = QLatin1String(schema::kSchema);
    const QString table = QLatin1String(schema::messages::kTable);
    const QString filter = eqFilter(schema::messages::kRoomId, roomId);
    backend::RealtimeChannel* channel = backendClient().channel(schema::channels::room(roomId));
    // All three listeners share the schema, the messages table and the room filter, and only the
    // event differs; they are attached before the channel is subscribed.
    channel->onPostgresChanges({.event = QStringLiteral("INSERT"), .schema = schemaName, .table = table, .filter = filter},
                               newRowOf(std::move(onInsert)), context);
    channel->onPostgresChanges({.event = QStringLiteral("UPDATE"), .schema = schemaName, .table = table, .filter = filter},
                               newRowOf(std::move(onUpdate)), context);
    // A deletion is handed the old row, the only one that exists after the row is gone.
    channel->onPostgresChanges({.event = QStringLiteral("DELETE"), .schema = schemaName, .table = table, .filter = filter},
                               oldRowOf(std::move(onDelete)), context);
    channel->subscribe(std::move(onStatus), context);
    return channel;
}

backend::RealtimeChannel* ConversationService::openUserStatusChannel(const QString& userId, RowCallback onUpdate,
                                                                     const QObject* context)
{
    backend::RealtimeChannel* channel = backendClient().channel(schema::channels::userStatus(userId));
    channel->onPostgresChanges({.event = QStringLiteral("UPDATE"), .schema = QLatin1String(schema::kSchema),
                                .table = QLatin1String(schema::users::kTable),
                                .filter = eqFilter(schema::users::kId, userId)},
                               newRowOf(std::move(onUpdate)), context);
    // An empty StatusCallback is passed: this channel reports no status changes.
    channel->subscribe({}, context);
    return channel;
}

void ConversationService::removeChannel(backend::RealtimeChannel* channel)
{
    // A null channel, or a client that is not initialized, leaves nothing to remove.
    if (channel && backend::BackendClient::isInitialized())
        backendClient().removeChannel(channel);
}

} // namespace nelvik::app
