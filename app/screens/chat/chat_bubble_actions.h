#pragma once
// The message bubbles' actions as the conversation screen answers them. The bubbles (and a
// context menu still open after its row was rebuilt) may outlive the screen's state, so each
// call checks that the state is still there.

#include "widgets/message_bubble/message_bubble_actions.h"

#include <QPointer>

namespace nelvik::app {

class ChatScreenState;

class ChatBubbleActions final : public MessageBubbleActions {
public:
    explicit ChatBubbleActions(ChatScreenState* state);

    void onPlayVoice(const QString& voiceUrl) override;
    void onCopy(const Message& message) override;
    void onEdit(const Message& message) override;
    void onReply(const Message& message) override;
    void onForward(const Message& message) override;
    Task<void> onPin(const Message& message) override;
    void onDelete(const Message& message) override;
    void onImageTap(const QString& imageUrl, const std::optional<QString>& caption) override;
    void onLinkTap(const QString& url) override;
    void onDownloadFile(const QString& fileUrl, const QString& fileName, std::optional<qint64> fileSize) override;
    void onOpenPdf(const QString& fileUrl, const QString& fileName, std::optional<qint64> fileSize) override;
    void onReplyTap(const std::optional<QString>& repliedId, const std::optional<QString>& quotedText,
                    const std::optional<QString>& quotedAuthor) override;
    void onShowProfile(const User& user) override;

private:
    QPointer<ChatScreenState> _state;
};

} // namespace nelvik::app
