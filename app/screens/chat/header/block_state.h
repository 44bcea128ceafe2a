#pragma once
// Whether a direct conversation is blocked (a block row in either direction), who the peer
// is, and setting and lifting the block. In a group nothing is looked up and nothing is
// blocked. One block write runs at a time; a press while one runs starts nothing.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QObject>

#include "models/chat.h"
#include "models/user.h"
#include "nelvik/core/task.h"
#include "services/block_service.h"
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
    // The peer's tag, found by the start's lookup.
    const std::optional<QString>& otherUserTag() const { return _otherUserTag; }
    // The block confirmation's text: the peer by tag, else "пользователю".
    QString blockConfirmationText() const;
    bool isWriting() const { return _writing; }

    // Finds the peer, its tag and the block at the start.
    Task<void> _checkBlockStatus();
    // The peer and the block again, after something outside this screen may have changed it.
    Task<void> _refreshBlockStatus();
    // After the server refused a message: looks the block up anew, without a notice of its
    // own, and tells whether one now stands (the other person may have set it meanwhile).
    Task<bool> confirmBlockAfterRefusal();
    // After the block confirmation.
    Task<void> _blockUserFromMenu();
    Task<void> _unblockUserFromMenu();
    // The "Разблокировать" button that stands in for the input bar.
    Task<void> _unblockFromBar();

    void dispose() { _disposed = true; }

signals:
    void changed();
    void toastRequested(nelvik::app::ToastIcon icon, const QString& text);

private:
    // An empty failure text looks up quietly.
    Task<void> lookUp(QString failureText, bool withTag);
    Task<void> write(bool block);

    const Chat _chat;
    const User _currentUser;
    bool _isBlocked = false;
    std::optional<QString> _otherUserId;
    std::optional<QString> _otherUserTag;
    bool _writing = false;
    bool _disposed = false;
};

} // namespace nelvik::app
