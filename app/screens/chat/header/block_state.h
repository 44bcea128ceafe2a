#pragma once
// Whether a direct conversation is blocked (a block row in either direction) and who the
// peer is. In a group nothing is looked up and nothing is blocked.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QObject>

#include "models/chat.h"
#include "models/user.h"
#include "nelvik/core/task.h"
#include "services/conversation_service.h"
#include "widgets/toast/toast.h"

#include <QString>

#include <optional>

namespace nelvik::app {

class BlockState : public QObject {
    Q_OBJECT
public:
    BlockState(Chat chat, User currentUser, QObject* parent = nullptr);

    bool isDirect() const;
    bool isBlocked() const { return _isBlocked; }
    // The peer of a direct conversation, once found.
    const std::optional<QString>& otherUserId() const { return _otherUserId; }

    // Finds the peer and the block at the start.
    Task<void> _checkBlockStatus();
    // The same, after something outside this screen may have changed the block.
    Task<void> _refreshBlockStatus();

    void dispose() { _disposed = true; }

signals:
    void changed();
    void toastRequested(nelvik::app::ToastIcon icon, const QString& text);

private:
    Task<void> lookUp(QString failureText);

    const Chat _chat;
    const User _currentUser;
    ConversationService _conversation;
    bool _isBlocked = false;
    std::optional<QString> _otherUserId;
    bool _disposed = false;
};

} // namespace nelvik::app
