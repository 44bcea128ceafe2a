/*
 * Passes each message-bubble action on to the part of the conversation state that handles it.
 * Replies go to the composer; copy, edit and delete go to the actions helper; pinning goes to the
 * pins helper, and reply previews to the jump helper. Media, links and profiles go to the state
 * itself. Every handler checks the state pointer first and does nothing once the state is gone.
 */
#include "screens/chat/chat_bubble_actions.h"

#include "screens/chat/chat_screen_state.h"
#include "screens/chat/compose/composer.h"
#include "screens/chat/dialogs/message_actions.h"
#include "screens/chat/pins/pinned_messages.h"
#include "screens/chat/timeline/message_jump.h"

namespace nelvik::app {

// The QPointer member becomes null when the state object is destroyed, and every check below
// depends on that.
ChatBubbleActions::ChatBubbleActions(ChatScreenState* state) : _state(state) {}

void ChatBubbleActions::onPlayVoice(const QString& voiceUrl)
{
    if (_state)
        _state->_openAudioPlayer(voiceUrl);
}

void ChatBubbleActions::onCopy(const Message& message)
{
    if (_state)
        _state->actions().onCopy(message);
}

void ChatBubbleActions::onEdit(const Message& message)
{
    if (_state)
        _state->actions()._showEditDialog(message);
}

void ChatBubbleActions::onReply(const Message& message)
{
    if (_state)
        _state->composer()._replyToMessage(message);
}

void ChatBubbleActions::onForward(const Message&)
{
    // Forwarding is offered in the menu but does nothing in this client.
}

// Callers can await the result either way: without a state, an already-finished task is returned.
Task<void> ChatBubbleActions::onPin(const Message& message)
{
    if (_state)
        return _state->pins()._pinMessage(message);
    return []() -> Task<void> { co_return; }();
}

void ChatBubbleActions::onDelete(const Message& message)
{
    if (_state)
        _state->actions()._confirmDelete(message);
}

void ChatBubbleActions::onImageTap(const QString& imageUrl, const std::optional<QString>& caption)
{
    if (_state)
        _state->_showFullScreenImage(imageUrl, caption);
}

void ChatBubbleActions::onLinkTap(const QString& url)
{
    // Link, download, PDF and reply-preview handlers start coroutines and detach them, so the
    // bubble never waits on them.
    if (_state)
        _state->_openUrl(url).detach();
}

void ChatBubbleActions::onDownloadFile(const QString& fileUrl, const QString& fileName, std::optional<qint64> fileSize)
{
    if (_state)
        _state->_downloadFileWithProgress(fileUrl, fileName, fileSize).detach();
}

void ChatBubbleActions::onOpenPdf(const QString& fileUrl, const QString& fileName, std::optional<qint64> fileSize)
{
    if (_state)
        _state->_openPdfViewer(fileUrl, fileName, fileSize).detach();
}

void ChatBubbleActions::onReplyTap(const std::optional<QString>& repliedId, const std::optional<QString>& quotedText,
                                   const std::optional<QString>& quotedAuthor)
{
    if (_state)
        _state->jump()._handleReplyPreviewTap(repliedId, quotedText, quotedAuthor).detach();
}

void ChatBubbleActions::onShowProfile(const User& user)
{
    if (_state)
        _state->_showProfile(user);
}

} // namespace nelvik::app
