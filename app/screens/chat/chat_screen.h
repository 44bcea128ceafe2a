#pragma once
// The conversation screen: header, pinned banner, message list, reply preview, input bar and
// the emoji and sticker panel. Each part's widget follows its own part of ChatScreenState; the
// screen places them and opens the dialogs the state asks for.

#include "models/chat.h"
#include "models/user.h"

#include <QWidget>

class QLineEdit;
class QProgressBar;
class QStackedWidget;
class QToolButton;

namespace nelvik::app {

class ChatScreenState;
class ConversationHeader;
class EmptyChatView;
class MessageListView;
class PinnedBannerWidget;

class ChatScreen : public QWidget {
    Q_OBJECT
public:
    // Starts the conversation's start-up once it is shown for the first time.
    ChatScreen(Chat chat, User currentUser, QWidget* parent = nullptr);
    ~ChatScreen() override;

    const Chat& chat() const { return _chat; }
    const User& currentUser() const { return _currentUser; }
    ChatScreenState* state() const { return _state; }
    MessageListView* messageList() const { return _list; }
    QLineEdit* composeField() const { return _compose; }
    PinnedBannerWidget* pinnedBanner() const { return _banner; }
    EmptyChatView* emptyView() const { return _empty; }

public slots:
    // The conversation's information, as a tap on the header's title or the menu's
    // "Информация" opens it: the group's dialog, or the direct conversation's, after whose
    // block or unblock the block state is read again.
    void openInformation();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildBody();
    void wirePins();
    void wireDialogs();
    void wireHeader(ConversationHeader* header);
    // The list area: spinner, list or empty view, and the scroll-to-newest button.
    void refreshBody();
    void refreshBanner();
    void goToTagScreen();

    Chat _chat;
    User _currentUser;
    ChatScreenState* _state;
    bool _started = false;

    PinnedBannerWidget* _banner = nullptr;
    QProgressBar* _searchProgress = nullptr;
    QStackedWidget* _body = nullptr;
    QWidget* _spinner = nullptr;
    MessageListView* _list = nullptr;
    EmptyChatView* _empty = nullptr;
    QToolButton* _toBottom = nullptr;
    QLineEdit* _compose = nullptr;
};

} // namespace nelvik::app
