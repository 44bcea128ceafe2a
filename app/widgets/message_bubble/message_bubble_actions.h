#pragma once
// What a message bubble hands back to the conversation screen: one call per tap or menu
// choice. The bubble calls these from the event that causes them and never waits for them.

#include "models/message.h"
#include "models/user.h"
#include "nelvik/core/task.h"

#include <QString>

#include <optional>

namespace nelvik::app {

class MessageBubbleActions {
public:
    virtual ~MessageBubbleActions() = default;

    // A voice bubble with a voice URL was tapped.
    virtual void onPlayVoice(const QString& voiceUrl) = 0;
    // Menu entries.
    virtual void onCopy(const Message& message) = 0;
    virtual void onEdit(const Message& message) = 0;
    virtual void onReply(const Message& message) = 0;
    virtual void onForward(const Message& message) = 0;
    // The bubble does not await the returned task.
    virtual Task<void> onPin(const Message& message) = 0;
    virtual void onDelete(const Message& message) = 0;
    // Taps inside the bubble.
    virtual void onImageTap(const QString& imageUrl, const std::optional<QString>& caption) = 0;
    virtual void onLinkTap(const QString& url) = 0;
    // `fileSize`: the size the message gives, which a downloaded copy must have.
    virtual void onDownloadFile(const QString& fileUrl, const QString& fileName, std::optional<qint64> fileSize) = 0;
    virtual void onOpenPdf(const QString& fileUrl, const QString& fileName, std::optional<qint64> fileSize) = 0;
    virtual void onReplyTap(const std::optional<QString>& repliedId, const std::optional<QString>& quotedText,
                            const std::optional<QString>& quotedAuthor) = 0;
    // The author's avatar was tapped: where the profile card opens.
    virtual void onShowProfile(const User& user) = 0;
};

} // namespace nelvik::app
