#pragma once
// Jumping to a message and its highlight: older pages are loaded until the message is held,
// the list centres it, and it glows until the highlight timer ends. A reply box whose
// message cannot be reached asks for the quote dialog instead.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QObject>

#include "nelvik/core/task.h"
#include "widgets/toast/toast.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace nelvik::app {

class MessageTimeline;

class MessageJump : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxPages = 50;
    static constexpr int kHighlightMs = 1700;

    explicit MessageJump(MessageTimeline* timeline, QObject* parent = nullptr);
    ~MessageJump() override;

    // Older pages are being loaded for a jump.
    bool isSearchingMessage() const { return _isSearchingMessage; }
    const std::optional<QString>& highlightedMessageId() const { return _highlightedMessageId; }
    // Raised at every highlight, so that the same message can glow again.
    int highlightSequence() const { return _highlightSequence; }

    // Returns at once while another jump loads pages.
    Task<void> _scrollToMessageWithCenter(QString messageId);
    Task<void> _handleReplyPreviewTap(std::optional<QString> repliedId, std::optional<QString> quotedText,
                                      std::optional<QString> quotedAuthor);
    void _highlightMessage(const QString& messageId);
    // Ends a running highlight at once.
    void clearHighlight();
    void dispose();

signals:
    void changed();
    void quoteDialogRequested(const QString& author, const QString& text);
    void toastRequested(nelvik::app::ToastIcon icon, const QString& text);

private:
    void notifyChanged();
    void cancelHighlightTimer();

    MessageTimeline* _timeline;
    bool _isSearchingMessage = false;
    std::optional<QString> _highlightedMessageId;
    int _highlightSequence = 0;
    std::optional<std::uint64_t> _highlightTimer;
    bool _disposed = false;
};

} // namespace nelvik::app
