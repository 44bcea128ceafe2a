#pragma once
// The right side of the header: the call buttons, the conversation menu with its entries per
// conversation type, clearing the room's history, and the block confirmation. The menu and
// the confirmations open over `context`; the block writes themselves are BlockState's.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QObject>

#include "models/chat.h"
#include "nelvik/core/task.h"
#include "toolkit/popup_menu.h"
#include "widgets/toast/toast.h"

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace nelvik::app {

class BlockState;
class MessageTimeline;

class ConversationMenu : public QObject {
    Q_OBJECT
public:
    // Entry values.
    static constexpr const char* kInfo = "info_group";
    static constexpr const char* kMute = "mute_group";
    static constexpr const char* kClearHistory = "clear_history";
    static constexpr const char* kLeaveGroup = "leave_group";
    static constexpr const char* kBlockUser = "block_user";

    ConversationMenu(Chat chat, MessageTimeline* timeline, BlockState* block,
                     QObject* parent = nullptr);

    void setContext(QWidget* context) { _context = context; }
    bool isGroup() const;
    // The entries for this conversation type and block state, in menu order.
    QList<PopupMenuItem> entries() const;
    bool isClearing() const { return _clearing; }

    void _onCallPressed();
    void _onVideoCallPressed();
    // Opens the menu at `globalPos` and runs the chosen entry.
    Task<void> openMenu(QPoint globalPos);
    void _onMenuSelected(const QString& value);
    Task<void> _clearChatHistory();
    Task<void> _confirmBlock();

    void dispose() { _disposed = true; }

signals:
    // "Информация" or the title tap: the screen opens the conversation's information dialog.
    void infoRequested();
    void toastRequested(nelvik::app::ToastIcon icon, const QString& text);

private:
    const Chat _chat;
    MessageTimeline* _timeline;
    BlockState* _block;
    QPointer<QWidget> _context;
    bool _clearing = false;
    bool _disposed = false;
};

} // namespace nelvik::app
