/*
 * Carries out the bubble menu's actions on one message. Copy writes copiedText to the clipboard.
 * Edit and delete only emit signals asking for their dialogs, whose buttons call back into
 * saveEdit and deleteConfirmed. Those two run the write through Sources built by fromServices and
 * allow one request of each kind at a time through their in-flight flags. After the await they
 * touch the timeline or emit toasts only while the object still exists and has not been disposed.
 */
#include "screens/chat/dialogs/message_actions.h"

#include "nelvik/core/errors.h"
#include "nelvik/core/guard.h"
#include "screens/chat/timeline/message_timeline.h"
#include "services/chat_service.h"
#include "services/conversation_service.h"

#include <QClipboard>
#include <QGuiApplication>

namespace nelvik::app {

MessageActions::Sources MessageActions::fromServices(const User& currentUser)
{
    // Each write runs on a service of its own, which outlives a screen closed meanwhile.
    Sources sources;
    // Only the user id is captured, and each call makes its own ChatService.
    sources.edit = [userId = currentUser.id](QString id, QString text, bool captionMode) -> Task<void> {
        ChatService chats;
        co_await chats.editMessage(std::move(id), std::move(text), userId, captionMode);
    };
    sources.remove = [userId = currentUser.id](QString id) -> Task<void> {
        ChatService chats;
        co_await chats.deleteMessage(std::move(id), userId);
    };
    sources.hasSession = &ConversationService::hasSession;
    return sources;
}

MessageActions::MessageActions(Sources sources, MessageTimeline* timeline, QObject* parent)
    : QObject(parent), _sources(std::move(sources)), _timeline(timeline)
{
}

QString MessageActions::copiedText(const Message& message)
{
    // Text messages and stickers copy their content as is. A photo whose caption is "  " copies "📷
    // Фото", since a blank caption counts as none.
    if (!message.isImage || message.isSticker)
        return message.content;
    if (message.imageCaption && !message.imageCaption->trimmed().isEmpty())
        return *message.imageCaption;
    return QStringLiteral("📷 Фото");
}

void MessageActions::onCopy(const Message& message)
{
    if (auto* clipboard = QGuiApplication::clipboard())
        clipboard->setText(copiedText(message));
    // The clipboard is written even after dispose; only the toast is held back.
    if (!_disposed)
        emit toastRequested(ToastIcon::Success, QStringLiteral("Скопировано"));
}

void MessageActions::_showEditDialog(const Message& message)
{
    // Caption mode applies only to a non-sticker image with a non-blank caption. A photo without
    // one is edited as its plain content.
    const bool captionMode = message.isImage && !message.isSticker && message.imageCaption
        && !message.imageCaption->trimmed().isEmpty();
    emit editDialogRequested(message, captionMode, captionMode ? *message.imageCaption : message.content);
}

void MessageActions::_confirmDelete(const Message& message)
{
    emit deleteDialogRequested(message);
}

Task<bool> MessageActions::saveEdit(Message message, QString text, bool captionMode)
{
    Guard guard(this);
    // Empty or unchanged text closes the dialog with no request. For example, "hi " against the
    // content "hi" trims to the same text.
    const QString trimmed = text.trimmed();
    const QString start = captionMode ? message.imageCaption.value_or(QString()) : message.content;
    if (trimmed.isEmpty() || trimmed == start)
        co_return true;
    // A second save while one is running sends nothing and keeps the dialog open.
    if (_editInFlight)
        co_return false;
    if (!_sources.hasSession()) {
        emit toastRequested(ToastIcon::Error, QStringLiteral("Вы не авторизованы"));
        co_return false;
    }
    _editInFlight = true;
    bool close = false;
    try {
        co_await _sources.edit(message.id, trimmed, captionMode);
        if (!guard || _disposed)
            co_return false;
        emit toastRequested(ToastIcon::Success, QStringLiteral("Сообщение изменено"));
        close = true;
        // The timeline reloads in the background; the dialog gets its answer without waiting for
        // the reload.
        _timeline->_loadMessages(false).detach();
    } catch (const std::exception& e) {
        if (guard && !_disposed)
            emit toastRequested(ToastIcon::Error, QStringLiteral("Ошибка редактирования: ") + errorText(e));
    }
    // Reached on both success and failure, and cleared only while the object still exists.
    if (guard)
        _editInFlight = false;
    co_return close;
}

Task<void> MessageActions::deleteConfirmed(Message message)
{
    Guard guard(this);
    // A second confirmation while a delete is running is dropped.
    if (_deleteInFlight)
        co_return;
    if (!_sources.hasSession()) {
        emit toastRequested(ToastIcon::Error, QStringLiteral("Вы не авторизованы"));
        co_return;
    }
    _deleteInFlight = true;
    try {
        co_await _sources.remove(message.id);
        if (!guard || _disposed)
            co_return;
        // The message is taken out of the timeline directly, without a reload.
        _timeline->remove(message.id);
        emit toastRequested(ToastIcon::Success, QStringLiteral("Сообщение удалено"));
    } catch (const std::exception& e) {
        if (guard && !_disposed)
            emit toastRequested(ToastIcon::Error, QStringLiteral("Ошибка удаления: ") + errorText(e));
    }
    if (guard)
        _deleteInFlight = false;
}

} // namespace nelvik::app
