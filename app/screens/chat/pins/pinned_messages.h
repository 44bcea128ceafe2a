#pragma once
// The room's pinned messages behind the banner above the list: loading them with their
// preview labels, the banner's position, and pinning and unpinning through the screen, which
// keep the list's reading position.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QObject>

#include "models/chat.h"
#include "models/message.h"
#include "models/user.h"
#include "nelvik/core/task.h"
#include "widgets/toast/toast.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace nelvik::app {

class ChatService;
class CryptoService;
class MessageTimeline;

class PinnedMessages : public QObject {
    Q_OBJECT
public:
    struct Sources {
        // The room's pinned rows, the earliest pin first, contents as stored (empty on error).
        std::function<Task<QList<Message>>()> pinned;
        std::function<Task<void>(QString messageId)> pin;
        std::function<Task<void>(QString messageId)> unpin;
        // The banner's text of a stored pinned message.
        std::function<QString(const Message& stored)> label;
    };
    static Sources fromServices(const Chat& chat, const User& currentUser, const CryptoService& cipher);

    // What the banner shows; none when it takes no room.
    struct Banner {
        QString title;
        QString preview;
        int count = 0;
        int current = 0;
        int bars = 0;
        int activeBar = -1; // -1 when no bar is active
    };

    PinnedMessages(Sources sources, MessageTimeline* timeline, QObject* parent = nullptr);

    // Display copies: the content is the preview label, the pinned flag set.
    const QList<Message>& pinnedMessages() const { return _pinnedMessages; }
    int currentPinnedIndex() const { return _currentPinnedIndex; }
    bool isLoadingPinned() const { return _isLoadingPinned; }
    bool holds(const QString& id) const;

    Task<void> _loadPinnedMessages();
    Task<void> _pinMessage(Message message);
    Task<void> _unpinMessage(Message message);
    void showNextPinned();
    // The message the banner shows, or none.
    std::optional<Message> current() const;
    // A live update told a message's pinned state: reload when the list may have changed.
    void onPinStateReported(const QString& id, bool pinned);

    std::optional<Banner> _buildPinnedMessageBanner() const;
    static std::optional<Banner> bannerFor(const QList<Message>& pinned, int currentIndex, bool loading);
    static QString pinnedLabel(const Message& stored, const CryptoService& cipher);

    void dispose() { _disposed = true; }

signals:
    void changed();
    void toastRequested(nelvik::app::ToastIcon icon, const QString& text);

private:
    void notifyChanged();

    Sources _sources;
    MessageTimeline* _timeline;
    QList<Message> _pinnedMessages;
    int _currentPinnedIndex = 0;
    bool _isLoadingPinned = true;
    // Raised by every load; only the newest one applies its result.
    int _generation = 0;
    bool _disposed = false;
};

} // namespace nelvik::app
