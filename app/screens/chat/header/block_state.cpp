/*
 * Tracks the block between the current user and the peer of a direct chat. lookUp serves the start
 * check, the refresh and the check after a refusal: it finds the peer, optionally the peer's tag,
 * and whether a block stands either way, then emits changed. write serves the three block and
 * unblock entry points and allows one at a time through _writing. Both check the guard and
 * _disposed after their awaits, so a closed screen gets no signals.
 */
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

QString BlockState::blockConfirmationText() const
{
    // Without a known tag, the text ends in "@пользователю".
    return QStringLiteral("Вы больше не сможете писать @") + _otherUserTag.value_or(QStringLiteral("пользователю"));
}

Task<void> BlockState::lookUp(QString failureText, bool withTag)
{
    Guard guard(this);
    // In a group chat nothing is looked up, so the peer stays unknown and isBlocked stays false.
    if (!isDirect() || _disposed)
        co_return;
    try {
        const std::optional<QString> otherId = co_await ConversationService::findOtherParticipant(_chat.id, _currentUser.id);
        // When no peer is found the lookup ends quietly, with neither changed nor a toast.
        if (!guard || _disposed || !otherId)
            co_return;
        _otherUserId = *otherId;
        if (withTag) {
            std::optional<QString> tag = co_await ConversationService::readTag(*otherId);
            if (!guard || _disposed)
                co_return;
            // A missing tag keeps any earlier one rather than clearing it.
            if (tag)
                _otherUserTag = std::move(tag);
        }
        const bool blocked = co_await ConversationService::isBlockedEitherWay(_currentUser.id, *otherId);
        if (!guard || _disposed)
            co_return;
        _isBlocked = blocked;
        emit changed();
    } catch (const std::exception& e) {
        qCDebug(lcChatScreen) << "❌" << failureText << errorText(e);
        // An empty failure text, as from confirmBlockAfterRefusal, only logs the error.
        if (guard && !_disposed && !failureText.isEmpty())
            emit toastRequested(ToastIcon::Error, failureText);
    }
}

Task<void> BlockState::_checkBlockStatus()
{
    return lookUp(QStringLiteral("Ошибка проверки блокировки"), true);
}

Task<void> BlockState::_refreshBlockStatus()
{
    return lookUp(QStringLiteral("Ошибка обновления блокировки"), false);
}

Task<bool> BlockState::confirmBlockAfterRefusal()
{
    Guard guard(this);
    co_await lookUp(QString(), false);
    // A failed or skipped lookup leaves _isBlocked unchanged, so the answer is then the value held
    // before.
    co_return guard && !_disposed && _isBlocked;
}

Task<void> BlockState::write(bool block)
{
    Guard guard(this);
    // Does nothing until the peer is known, and nothing while another write is running.
    if (!_otherUserId || _writing || _disposed)
        co_return;
    _writing = true;
    // Copied so the request uses the peer known when the write began.
    const QString otherId = *_otherUserId;
    try {
        if (block)
            co_await BlockService::blockEachOther(_currentUser.id, otherId);
        else
            co_await BlockService::unblockEachOther(_currentUser.id, otherId);
        if (!guard)
            co_return;
        // Cleared even after dispose, but only while the object still exists, so later writes are
        // not shut out.
        _writing = false;
        if (_disposed)
            co_return;
        // The new state comes from the request succeeding, not from reading the block back.
        _isBlocked = block;
        emit changed();
        emit toastRequested(ToastIcon::Success, block ? QStringLiteral("Пользователь заблокирован")
                                                      : QStringLiteral("Пользователь разблокирован"));
    } catch (const std::exception& e) {
        qCDebug(lcChatScreen) << "❌" << (block ? "Ошибка блокировки:" : "Ошибка разблокировки:") << errorText(e);
        if (!guard)
            co_return;
        _writing = false;
        if (!_disposed)
            emit toastRequested(ToastIcon::Error, block ? QStringLiteral("Ошибка блокировки")
                                                        : QStringLiteral("Ошибка разблокировки"));
    }
}

Task<void> BlockState::_blockUserFromMenu()
{
    return write(true);
}

Task<void> BlockState::_unblockUserFromMenu()
{
    return write(false);
}

Task<void> BlockState::_unblockFromBar()
{
    // The bar stands only while a peer is known, so it lifts the block as the menu does.
    return write(false);
}

} // namespace nelvik::app
