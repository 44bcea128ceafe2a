#pragma once
// What the header shows under the conversation's name: the peer's presence, followed live,
// in a direct conversation; the number of participants in any other.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QObject>

#include "models/chat.h"
#include "nelvik/core/task.h"
#include "services/conversation_service.h"
#include "widgets/toast/toast.h"

#include <QColor>
#include <QPointer>
#include <QString>

#include <optional>

namespace nelvik::app {

class BlockState;

class PeerPresence : public QObject {
    Q_OBJECT
public:
    // The peer's id comes from `block`'s lookup.
    PeerPresence(Chat chat, BlockState* block, QObject* parent = nullptr);
    ~PeerPresence() override;

    const std::optional<QString>& otherUserStatus() const { return _otherUserStatus; }
    int participantsCount() const { return _participantsCount; }
    backend::RealtimeChannel* statusChannel() const { return _statusChannel; }

    Task<void> _subscribeToOtherUserStatus();
    Task<void> _loadParticipantsCount();
    static QString _getStatusText(const std::optional<QString>& status);
    static QColor _getStatusColor(const std::optional<QString>& status);

    // The channel goes; no signal follows.
    void dispose();

signals:
    void changed();
    void toastRequested(nelvik::app::ToastIcon icon, const QString& text);

private:
    void setStatus(std::optional<QString> status);

    const Chat _chat;
    BlockState* _block;
    ConversationService _conversation;
    std::optional<QString> _otherUserStatus;
    int _participantsCount = 0;
    QPointer<backend::RealtimeChannel> _statusChannel;
    bool _disposed = false;
};

} // namespace nelvik::app
