#include "screens/chat/header/block_state.h"

#include "models/backend_schema.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/guard.h"
#include "screens/chat/chat_screen_logging.h"

namespace nelvik::app {

BlockState::BlockState(Chat chat, User currentUser, QObject* parent)
    : QObject(parent), _chat(std::move(chat)), _currentUser(std::move(currentUser))
{
}

bool BlockState::isDirect() const
{
    return _chat.type == QLatin1String(schema::room_type::kDirect);
}

Task<void> BlockState::lookUp(QString failureText)
{
    Guard guard(this);
    if (!isDirect() || _disposed)
        co_return;
    try {
        const std::optional<QString> otherId = co_await _conversation.findOtherParticipant(_chat.id, _currentUser.id);
        if (!guard || _disposed || !otherId)
            co_return;
        _otherUserId = *otherId;
        const bool blocked = co_await _conversation.isBlockedEitherWay(_currentUser.id, *otherId);
        if (!guard || _disposed)
            co_return;
        _isBlocked = blocked;
        emit changed();
    } catch (const std::exception& e) {
        qCDebug(lcChatScreen) << "❌" << failureText << errorText(e);
        if (guard && !_disposed)
            emit toastRequested(ToastIcon::Error, failureText);
    }
}

Task<void> BlockState::_checkBlockStatus()
{
    return lookUp(QStringLiteral("Ошибка проверки блокировки"));
}

Task<void> BlockState::_refreshBlockStatus()
{
    return lookUp(QStringLiteral("Ошибка обновления блокировки"));
}

} // namespace nelvik::app
