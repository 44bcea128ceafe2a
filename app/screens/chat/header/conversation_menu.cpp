/*
 * Drives the conversation's popup menu. It builds the entries from the room type and the block
 * state, shows the menu over the context widget, and routes the chosen value to the information
 * signal, history clearing or the block confirmation. Each coroutine holds a Guard on this object
 * and checks it, along with the disposed flag, after every await. A menu or dialog answered after
 * the screen closed therefore does nothing. The block and unblock writes are left to BlockState,
 * and the call handlers only raise an informational toast.
 */
#include "screens/chat/header/conversation_menu.h"

#include "models/backend_schema.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/guard.h"
#include "screens/chat/chat_screen_logging.h"
#include "screens/chat/header/block_state.h"
#include "screens/chat/timeline/message_timeline.h"
#include "services/chat_service.h"
#include "toolkit/confirm_dialog.h"
#include "widgets/message_bubble/bubble_icons.h"

namespace nelvik::app {

namespace {

const QColor kRed = QColor::fromRgb(0xEF, 0x53, 0x50);
const QColor kGreen = QColor::fromRgb(0x66, 0xBB, 0x6A);

// Builds one menu item. Its value is the key compared in _onMenuSelected, and its icon is rendered
// at 18 px in iconColor.
PopupMenuItem entry(const char* value, const QString& label, BubbleIcons::Shape shape, const QColor& iconColor,
                    const QColor& labelColor)
{
    PopupMenuItem item;
    item.value = QLatin1String(value);
    item.label = label;
    item.icon = BubbleIcons::icon(shape, iconColor, 18);
    item.iconColor = iconColor;
    item.labelColor = labelColor;
    return item;
}

} // namespace

ConversationMenu::ConversationMenu(Chat chat, MessageTimeline* timeline, BlockState* block,
                                   QObject* parent)
    : QObject(parent), _chat(std::move(chat)), _timeline(timeline), _block(block)
{
}

bool ConversationMenu::isGroup() const
{
    return _chat.type == QLatin1String(schema::room_type::kGroup);
}

QList<PopupMenuItem> ConversationMenu::entries() const
{
    // The neutral entries take the theme's onSurface colour at the moment the menu is built, so
    // they match a theme switched after construction.
    const QColor ink = ThemeStyles::current().onSurface;
    QList<PopupMenuItem> items{
        entry(kInfo, QStringLiteral("Информация"), BubbleIcons::Shape::Info, ink, ink),
        entry(kMute, QStringLiteral("Выключить звук"), BubbleIcons::Shape::Mute, kRed, ink),
        entry(kClearHistory, QStringLiteral("Очистить историю"), BubbleIcons::Shape::Sweep, kRed, ink),
    };
    // The last entry depends on the room and on BlockState as read when the menu is built: groups
    // get "leave", a blocked peer gets a green unblock, any other peer a red block.
    if (isGroup())
        items << entry(kLeaveGroup, QStringLiteral("Выйти из группы"), BubbleIcons::Shape::Exit, kRed, kRed);
    else if (_block->isBlocked())
        items << entry(kBlockUser, QStringLiteral("Разблокировать"), BubbleIcons::Shape::Check, kGreen, kGreen);
    else
        items << entry(kBlockUser, QStringLiteral("Заблокировать"), BubbleIcons::Shape::Block, kRed, kRed);
    return items;
}

void ConversationMenu::_onCallPressed()
{
    emit toastRequested(ToastIcon::Info, QStringLiteral("Аудиозвонок в разработке"));
}

void ConversationMenu::_onVideoCallPressed()
{
    emit toastRequested(ToastIcon::Info, QStringLiteral("Видеозвонок в разработке"));
}

// Shows nothing when no context widget is set or after dispose. A dismissed menu yields no choice,
// so nothing runs.
Task<void> ConversationMenu::openMenu(QPoint globalPos)
{
    Guard guard(this);
    if (!_context || _disposed)
        co_return;
    PopupMenuStyle style;
    style.minWidth = 240;
    QList<PopupMenuItem> items = entries();
    const std::optional<QString> choice = co_await PopupMenu::show(_context, globalPos, std::move(items), style);
    if (!guard || _disposed || !choice)
        co_return;
    _onMenuSelected(*choice);
}

void ConversationMenu::_onMenuSelected(const QString& value)
{
    // Each chosen action is detached, so this returns before its work finishes. The block entry
    // acts only in direct rooms, and the blocked state read at this moment picks either an
    // immediate unblock or a confirmation first.
    if (value == QLatin1String(kInfo))
        emit infoRequested();
    else if (value == QLatin1String(kClearHistory))
        _clearChatHistory().detach();
    else if (value == QLatin1String(kBlockUser) && _block->isDirect()) {
        if (_block->isBlocked())
            _block->_unblockUserFromMenu().detach();
        else
            _confirmBlock().detach();
    }
    // "mute_group" and "leave_group" (and blocking outside a direct room) do nothing.
}

Task<void> ConversationMenu::_clearChatHistory()
{
    Guard guard(this);
    if (!_context || _disposed)
        co_return;
    // The options live outside the co_await: GCC 12 destroys temporaries of an awaited call twice.
    ConfirmOptions options{.title = QStringLiteral("Очистить историю?"),
                           .text = QStringLiteral("Все сообщения в этом чате будут удалены без возможности восстановления"),
                           .confirmText = QStringLiteral("Очистить")};
    const bool confirmed = co_await ConfirmDialog::ask(_context, std::move(options));
    if (!guard || _disposed || !confirmed)
        co_return;
    // A clearing already under way: this press starts nothing.
    if (_clearing)
        co_return;
    // Raised only after confirmation, so a declined dialog never leaves the flag set; isClearing
    // exposes it to callers.
    _clearing = true;
    try {
        emit toastRequested(ToastIcon::Info, QStringLiteral("Очистка истории..."));
        // The clearing runs to its end on a service of its own, also when the screen closes.
        ChatService chats;
        co_await chats.clearChatHistory(_chat.id);
        // If this object was destroyed during the request, nothing of it may be touched, so the
        // flag is left as it was.
        if (!guard)
            co_return;
        // The timeline is emptied as long as this object lives, even after dispose; the success
        // toast and the reload follow only while the screen is active.
        _timeline->clearAll();
        if (!_disposed) {
            emit toastRequested(ToastIcon::Success, QStringLiteral("История очищена"));
            co_await _timeline->_loadMessages(false);
        }
    } catch (const std::exception& e) {
        if (guard && !_disposed)
            emit toastRequested(ToastIcon::Error, QStringLiteral("Ошибка очистки: ") + errorText(e));
    }
    // Reached after success and failure alike, so a later press can clear again.
    if (guard)
        _clearing = false;
}

// Asks for confirmation using BlockState's text, then detaches the block write. A declined dialog
// or a closed screen ends this without writing.
Task<void> ConversationMenu::_confirmBlock()
{
    Guard guard(this);
    if (!_context || _disposed)
        co_return;
    ConfirmOptions options{.title = QStringLiteral("Заблокировать пользователя?"),
                           .text = _block->blockConfirmationText(),
                           .confirmText = QStringLiteral("Заблокировать")};
    const bool confirmed = co_await ConfirmDialog::ask(_context, std::move(options));
    if (!guard || _disposed || !confirmed)
        co_return;
    _block->_blockUserFromMenu().detach();
}

} // namespace nelvik::app
