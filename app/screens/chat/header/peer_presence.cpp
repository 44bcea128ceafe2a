/*
 * Keeps the data the header shows under the name. For a direct room that is the peer's status,
 * read once and then followed on a realtime channel; for any room it is the participant count.
 * Both updates emit changed, which the header answers by redrawing its status line. The peer's id
 * comes from BlockState, whose lookup is awaited first when it has no id yet. dispose, which the
 * destructor also runs, removes the channel and silences later updates.
 */
#include "screens/chat/header/peer_presence.h"

#include "models/backend_schema.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/guard.h"
#include "screens/chat/chat_screen_logging.h"
#include "screens/chat/header/block_state.h"
#include "services/user_status_service.h"

#include <QJsonValue>

namespace nelvik::app {

PeerPresence::PeerPresence(Chat chat, BlockState* block, QObject* parent)
    : QObject(parent), _chat(std::move(chat)), _block(block)
{
}

PeerPresence::~PeerPresence()
{
    dispose();
}

// The flag makes a second call a no-op, e.g. the destructor's call after an explicit dispose.
void PeerPresence::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    ConversationService::removeChannel(_statusChannel);
    _statusChannel = nullptr;
}

// Drops updates after dispose, so a late channel callback emits nothing.
void PeerPresence::setStatus(std::optional<QString> status)
{
    if (_disposed)
        return;
    _otherUserStatus = std::move(status);
    emit changed();
}

Task<void> PeerPresence::_subscribeToOtherUserStatus()
{
    Guard guard(this);
    if (!_block->isDirect() || _disposed)
        co_return;
    // Without an id, the block status check is awaited first; if it still yields none, no
    // subscription is made.
    if (!_block->otherUserId()) {
        co_await _block->_checkBlockStatus();
        if (!guard || _disposed || !_block->otherUserId())
            co_return;
    }
    const QString otherId = *_block->otherUserId();
    try {
        const ConversationService::Presence presence = co_await ConversationService::readPresence(otherId);
        if (!guard || _disposed)
            co_return;
        // A peer with no presence row is shown as offline.
        setStatus(presence.found ? presence.status : std::optional<QString>(QLatin1String(schema::status::kOffline)));
        // Any earlier channel is removed before the new one takes its place, so a repeated
        // subscribe keeps a single channel.
        ConversationService::removeChannel(_statusChannel);
        _statusChannel = _conversation.openUserStatusChannel(
            otherId,
            [this](const QJsonObject& row) {
                const QJsonValue status = row.value(QLatin1String(schema::users::kStatus));
                // A row whose status is missing or not a string reads as offline.
                setStatus(status.isString() ? status.toString() : QLatin1String(schema::status::kOffline));
            },
            this);
    } catch (const std::exception& e) {
        qCDebug(lcChatScreen) << "❌ Ошибка статуса собеседника:" << errorText(e);
        // After a failure the peer is shown as offline rather than keeping an empty status.
        if (guard)
            setStatus(QLatin1String(schema::status::kOffline));
    }
}

Task<void> PeerPresence::_loadParticipantsCount()
{
    Guard guard(this);
    try {
        const int count = co_await ConversationService::countParticipants(_chat.id);
        if (!guard || _disposed)
            co_return;
        _participantsCount = count;
        emit changed();
    } catch (const std::exception& e) {
        qCDebug(lcChatScreen) << "❌ Ошибка загрузки участников:" << errorText(e);
        if (guard && !_disposed)
            emit toastRequested(ToastIcon::Error, QStringLiteral("Ошибка загрузки участников"));
    }
}

QString PeerPresence::_getStatusText(const std::optional<QString>& status)
{
    return UserStatusService::statusLabel(status);
}

QColor PeerPresence::_getStatusColor(const std::optional<QString>& status)
{
    return UserStatusService::statusColor(status);
}

} // namespace nelvik::app
