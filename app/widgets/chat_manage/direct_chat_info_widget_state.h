#pragma once
// The state of the direct conversation's information dialog: the other participant's users
// row, whether a block exists either way, the error shown instead of the card, and the
// channel that keeps the presence live. Block and unblock close the dialog with true.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QObject>

#include "nelvik/backend/realtime_channel.h"
#include "nelvik/core/task.h"
#include "services/block_service.h"
#include "services/conversation_service.h"
#include "services/peer_profile_service.h"

#include <QColor>
#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace nelvik::app {

class DirectChatInfoWidgetState : public QObject {
    Q_OBJECT
public:
    DirectChatInfoWidgetState(QString chatId, QString currentUserId, QObject* parent = nullptr);
    // Disposes when that has not happened yet.
    ~DirectChatInfoWidgetState() override;

    const QString chatId;
    const QString currentUserId;

    const std::optional<QJsonObject>& userData() const { return _userData; }
    bool isLoading() const { return _isLoading; }
    bool isBlocked() const { return _isBlocked; }
    const std::optional<QString>& error() const { return _error; }
    const std::optional<QString>& otherUserId() const { return _otherUserId; }
    backend::RealtimeChannel* statusChannel() const { return _statusChannel; }
    // A block or an unblock is on its way; the block button starts nothing meanwhile.
    bool isChangingBlock() const { return _changingBlock; }

    // Starts the load without waiting.
    void initState();
    // The dialog closed: the channel goes, and nothing of a request still running arrives.
    void dispose();
    bool isDisposed() const { return _disposed; }

    Task<void> _loadUserInfo();
    void _subscribeToUserStatus();
    Task<void> _blockUser();
    Task<void> _unblockUser();

    static QString _formatPhone(const std::optional<QString>& phone);
    static QString _getStatusText(const std::optional<QString>& status);
    static QColor _getStatusColor(const std::optional<QString>& status);

    // Texts of the row as the card shows them.
    std::optional<QString> column(const char* name) const;

signals:
    void changed();
    void snackBarRequested(const QString& text);
    // A block or an unblock went through: the dialog closes with this result.
    void closeRequested(bool result);

private:
    Task<void> changeBlock(bool block);

    ConversationService _conversation;
    PeerProfileService _profiles;
    std::optional<QJsonObject> _userData;
    bool _isLoading = true;
    bool _loadRunning = false;
    bool _isBlocked = false;
    std::optional<QString> _error;
    std::optional<QString> _otherUserId;
    QPointer<backend::RealtimeChannel> _statusChannel;
    bool _changingBlock = false;
    bool _disposed = false;
};

} // namespace nelvik::app
