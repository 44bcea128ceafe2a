#pragma once
// The two-pane home: on the left the signed-in user's header, the search placeholder and the
// chat list (320 px); on the right the conversation of the selected chat or the empty state.
// The settings and profile panes take the place of both panes until "Назад к чатам".

#include "screens/home/home_desktop_screen_state.h"

#include <QModelIndex>
#include <QPointer>
#include <QWidget>

#ifndef Q_MOC_RUN // moc cannot parse the coroutine headers
#include "nelvik/core/task.h"
#endif

#include <cstdint>

class QLabel;
class QListView;
class QStackedWidget;

namespace nelvik::app {

class ChatListModel;

class HomeDesktopScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLeftPaneWidth = 320;

    // Starts the first load at once.
    explicit HomeDesktopScreen(QWidget* parent = nullptr);
    HomeDesktopScreen(HomeDesktopScreenState::Sources sources, QWidget* parent = nullptr);

    HomeDesktopScreenState& state() { return *_state; }
    QListView* chatList() const { return _list; }
    // The conversation shown in the right pane, or null.
    QWidget* chatPane() const { return _chatPane; }

    // The popup menu of a chat row, anchored at `globalPos`.
    Task<void> showChatContextMenu(QPoint globalPos, Chat chat);
    // Where the "more" button of the row at `index` opens its menu: just below the button.
    QPoint moreMenuAnchor(const QModelIndex& index) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    QWidget* buildChatsPane();
    QWidget* buildSidePane(const QString& title, QLabel** titleLabel);
    QWidget* buildEmptyState();
    void rebuild();
    void rebuildChatPane();
    void refreshHeader();

    HomeDesktopScreenState* _state;
    QStackedWidget* _pages = nullptr;       // loading, not found, panes
    QStackedWidget* _leftPanes = nullptr;   // chats, side pane
    QStackedWidget* _rightPanes = nullptr;  // chat area, settings or profile
    QStackedWidget* _chatArea = nullptr;    // empty state, conversation
    QWidget* _header = nullptr;
    QLabel* _headerAvatar = nullptr;
    QLabel* _headerName = nullptr;
    QLabel* _headerTag = nullptr;
    QLabel* _sideTitle = nullptr;
    QWidget* _settingsScreen = nullptr;
    QWidget* _profileScreen = nullptr;
    QListView* _list = nullptr;
    ChatListModel* _model = nullptr;
    QPointer<QWidget> _chatPane;
    std::uint64_t _builtKey = 0;
};

} // namespace nelvik::app
