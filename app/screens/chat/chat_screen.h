#pragma once
// The conversation screen: header, pinned banner, message list, reply preview, input bar and
// the emoji and sticker panel. It draws its ChatScreenState and hands every action to it.

#include "models/chat.h"
#include "models/user.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace nelvik::app {

class ChatScreenState;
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

    // Redraws every part from the state.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildInputBar();
    QWidget* buildEmojiPanel();
    QWidget* buildReplyPreview();
    void refreshHeader();
    void openQuoteDialog(const QString& author, const QString& text);
    void openEditDialog(const class Message& message, bool captionMode, const QString& startText);
    void openDeleteDialog(const class Message& message);
    void goToTagScreen();

    Chat _chat;
    User _currentUser;
    ChatScreenState* _state;
    bool _started = false;

    QLabel* _avatar = nullptr;
    QLabel* _title = nullptr;
    QLabel* _statusDot = nullptr;
    QLabel* _subtitle = nullptr;
    PinnedBannerWidget* _banner = nullptr;
    QProgressBar* _searchProgress = nullptr;
    QStackedWidget* _body = nullptr;
    QWidget* _spinner = nullptr;
    MessageListView* _list = nullptr;
    EmptyChatView* _empty = nullptr;
    QToolButton* _toBottom = nullptr;
    QWidget* _replyPreview = nullptr;
    QLabel* _replyTitle = nullptr;
    QLabel* _replyText = nullptr;
    QWidget* _inputRow = nullptr;
    QPushButton* _unblockButton = nullptr;
    QLineEdit* _compose = nullptr;
    QToolButton* _emojiButton = nullptr;
    QToolButton* _sendButton = nullptr;
    QToolButton* _recordButton = nullptr;
    QWidget* _emojiPanel = nullptr;
    QPushButton* _emojiTab = nullptr;
    QPushButton* _stickerTab = nullptr;
    QStackedWidget* _panelPages = nullptr;
    bool _syncingCompose = false;
};

} // namespace nelvik::app
