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

    enum class FirstLoad { Now, OnStart };

    // Starts the first load at once, or (OnStart) when startLoading() is called.
    explicit HomeDesktopScreen(QWidget* parent = nullptr, FirstLoad firstLoad = FirstLoad::Now);
    HomeDesktopScreen(HomeDesktopScreenState::Sources sources, QWidget* parent = nullptr,
                      FirstLoad firstLoad = FirstLoad::Now);

    // Starts the first load, unless it has started already.
    void startLoading();

    HomeDesktopScreenState& state() { return *_state; }
    QListView* chatList() const { return _list; }
    // The conversation shown in the right pane, or null.
    QWidget* chatPane() const { return _chatPane; }
    // The profile or settings screen of the pane shown now, or null.
    QWidget* profilePane() const { return _profileScreen; }
    QWidget* settingsPane() const { return _settingsScreen; }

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
    void rebuildSidePanes();
    void refreshHeader();

    HomeDesktopScreenState* _state;
    bool _loadStarted = false;
    QStackedWidget* _pages = nullptr;       // loading, not found, panes
    QStackedWidget* _leftPanes = nullptr;   // chats, side pane
    QStackedWidget* _rightPanes = nullptr;  // chat area, settings or profile
    QStackedWidget* _chatArea = nullptr;    // empty state, conversation
    QWidget* _header = nullptr;
    QLabel* _headerAvatar = nullptr;
    QLabel* _headerName = nullptr;
    QLabel* _headerTag = nullptr;
    QLabel* _sideTitle = nullptr;
    QPointer<QWidget> _settingsScreen;
    QPointer<QWidget> _profileScreen;
    QListView* _list = nullptr;
    ChatListModel* _model = nullptr;
    QPointer<QWidget> _chatPane;
    std::uint64_t _builtKey = 0;
};

} // namespace nelvik::app
