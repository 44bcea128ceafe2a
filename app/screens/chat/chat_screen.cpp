#include "screens/chat/chat_screen.h"

#include "main/app_context.h"
#include "nelvik/plugins/emoji_data.h"
#include "screens/auth/auth_screen.h"
#include "screens/chat/chat_screen_state.h"
#include "screens/chat/empty_chat_view.h"
#include "screens/chat/focus_node.h"
#include "screens/chat/message_list_view.h"
#include "screens/chat/pinned_banner_widget.h"
#include "screens/chat/scroll_controller.h"
#include "screens/chat/text_controller.h"
#include "screens/chat/viewers/chat_viewers.h"
#include "toolkit/modal_dialog.h"
#include "toolkit/navigator.h"
#include "widgets/message_bubble/bubble_icons.h"
#include "widgets/message_bubble/bubble_image_store.h"
#include "widgets/message_bubble/message_bubble.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace nelvik::app {

namespace {

const QColor kBackground = QColor::fromRgba(0xFF0D0A0A);
const QColor kAccentBlue = QColor::fromRgba(0xFF1A73E8);
const QColor kGrey = QColor::fromRgba(0xFF9E9E9E);

QToolButton* toolButton(QWidget* parent, BubbleIcons::Shape shape, const QColor& color, const char* name, int size = 22)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setIcon(BubbleIcons::icon(shape, color, size));
    button->setIconSize(QSize(size, size));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 6px; }"
                                         "QToolButton:hover { background: rgba(255,255,255,0.08); border-radius: 18px; }"));
    return button;
}

QPixmap roundAvatar(const QString& initial, const QImage& image, int size)
{
    const qreal ratio = 2.0;
    QPixmap pixmap(int(size * ratio), int(size * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, size, size));
    painter.fillPath(circle, QColor::fromRgba(0xFF424242));
    if (!image.isNull()) {
        painter.setClipPath(circle);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF scaled = QSizeF(image.size()).scaled(QSizeF(size, size), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRectF((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled.width(), scaled.height()), image);
    } else {
        QFont font;
        font.setPixelSize(size * 2 / 5);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, initial);
    }
    return pixmap;
}

QString tabStyle(bool selected)
{
    return selected ? QStringLiteral("QPushButton { background: #1A73E8; color: white; font-size: 14px; font-weight: 600;"
                                     " border-radius: 16px; padding: 6px 14px; border: none; }")
                    : QStringLiteral("QPushButton { background: transparent; color: #9E9E9E; font-size: 14px; font-weight: 400;"
                                     " border-radius: 16px; padding: 6px 14px; border: none; }");
}

// A spinner that turns while shown.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent), _timer(this)
    {
        setObjectName(QStringLiteral("chatSpinner"));
    }

protected:
    void showEvent(QShowEvent*) override
    {
        _timer.start(33, [this] {
            _angle = (_angle + 12) % 360;
            update();
        });
    }
    void hideEvent(QHideEvent*) override { _timer.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(kAccentBlue, 3, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(QRectF(width() / 2.0 - 16, height() / 2.0 - 16, 32, 32), _angle * 16, 270 * 16);
    }

private:
    RepeatingTimer _timer;
    int _angle = 0;
};

} // namespace

ChatScreen::ChatScreen(Chat chat, User currentUser, QWidget* parent)
    : QWidget(parent), _chat(std::move(chat)), _currentUser(std::move(currentUser)),
      _state(new ChatScreenState(_chat, _currentUser, this))
{
    setObjectName(QStringLiteral("chatScreen"));
    setAttribute(Qt::WA_StyledBackground, false);
    _state->setContext(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());

    // The voice playback bar, under the header while a recording is open.
    connect(_state->viewers(), &ChatViewers::audioPlayerChanged, this, [column](AudioPlayerWidget* bar) {
        if (bar)
            column->insertWidget(1, bar);
    });
    _banner = new PinnedBannerWidget(this);
    column->addWidget(_banner);
    _searchProgress = new QProgressBar(this);
    _searchProgress->setObjectName(QStringLiteral("searchProgress"));
    _searchProgress->setRange(0, 0);
    _searchProgress->setTextVisible(false);
    _searchProgress->setFixedHeight(2);
    _searchProgress->setStyleSheet(QStringLiteral("QProgressBar { background: transparent; border: none; }"
                                                  "QProgressBar::chunk { background: #1A73E8; }"));
    _searchProgress->setVisible(false);
    column->addWidget(_searchProgress);

    _body = new QStackedWidget(this);
    _spinner = new Spinner(_body);
    auto* listHolder = new QWidget(_body);
    auto* listLayout = new QGridLayout(listHolder);
    listLayout->setContentsMargins(0, 0, 0, 0);
    _list = new MessageListView(_state, listHolder);
    listLayout->addWidget(_list, 0, 0);
    _toBottom = toolButton(listHolder, BubbleIcons::Shape::ArrowDown, Qt::white, "scrollToBottom", 22);
    _toBottom->setStyleSheet(QStringLiteral("QToolButton { background: #2A2A2A; border-radius: 20px; padding: 9px; border: none; }"));
    _toBottom->setFixedSize(40, 40);
    listLayout->addWidget(_toBottom, 0, 0, Qt::AlignRight | Qt::AlignBottom);
    listLayout->setAlignment(_toBottom, Qt::AlignRight | Qt::AlignBottom);
    _toBottom->setVisible(false);
    _empty = new EmptyChatView(_body);
    _body->addWidget(_spinner);
    _body->addWidget(listHolder);
    _body->addWidget(_empty);
    column->addWidget(_body, 1);

    _replyPreview = buildReplyPreview();
    column->addWidget(_replyPreview);
    column->addWidget(buildInputBar());
    _emojiPanel = buildEmojiPanel();
    column->addWidget(_emojiPanel);

    connect(_toBottom, &QToolButton::clicked, _state, &ChatScreenState::_scrollToBottom);
    connect(_empty, &EmptyChatView::gifTapped, _state, [this] { _state->_sendGif().detach(); });
    connect(_banner, &PinnedBannerWidget::nextClicked, _state, &ChatScreenState::showNextPinned);
    connect(_banner, &PinnedBannerWidget::unpinClicked, _state, [this] {
        if (auto banner = _state->_buildPinnedMessageBanner())
            _state->_unpinMessage(_state->_pinnedMessages.at(banner->current)).detach();
    });
    connect(_banner, &PinnedBannerWidget::tapped, _state, [this] {
        if (auto banner = _state->_buildPinnedMessageBanner())
            _state->_scrollToMessageWithCenter(_state->_pinnedMessages.at(banner->current).id).detach();
    });
    connect(_state, &ChatScreenState::changed, this, &ChatScreen::refresh);
    connect(_state, &ChatScreenState::signedOutRequested, this, &ChatScreen::goToTagScreen);
    connect(_state, &ChatScreenState::quoteDialogRequested, this, &ChatScreen::openQuoteDialog);
    connect(_state, &ChatScreenState::editDialogRequested, this, &ChatScreen::openEditDialog);
    connect(_state, &ChatScreenState::deleteDialogRequested, this, &ChatScreen::openDeleteDialog);
    connect(_state, &ChatScreenState::focusComposeRequested, this, [this](bool focus) {
        if (!_compose)
            return;
        if (focus)
            _compose->setFocus(Qt::OtherFocusReason);
        else
            _compose->clearFocus();
    });
    connect(&BubbleImageStore::instance(), &BubbleImageStore::changed, this, [this](const QString& url) {
        if (_chat.avatarUrl && url == *_chat.avatarUrl)
            refreshHeader();
    });
    refresh();
}

ChatScreen::~ChatScreen()
{
    // The list detaches from the state's scroll controller before the state goes.
    delete _list;
    _list = nullptr;
    _state->dispose();
}

void ChatScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!_started) {
        _started = true;
        _state->initState();
    }
}

void ChatScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
}

QWidget* ChatScreen::buildHeader()
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("chatHeader"));
    header->setFixedHeight(64);
    header->setStyleSheet(QStringLiteral("#chatHeader { background: #151111; border-bottom: 1px solid rgba(255,255,255,0.06); }"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(10);
    auto* titleArea = new QWidget(header);
    titleArea->setObjectName(QStringLiteral("chatTitleArea"));
    titleArea->setCursor(Qt::PointingHandCursor);
    titleArea->installEventFilter(this);
    auto* titleRow = new QHBoxLayout(titleArea);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(10);
    _avatar = new QLabel(titleArea);
    _avatar->setObjectName(QStringLiteral("chatAvatar"));
    _avatar->setFixedSize(40, 40);
    titleRow->addWidget(_avatar);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    _title = new QLabel(titleArea);
    _title->setObjectName(QStringLiteral("chatTitle"));
    _title->setStyleSheet(QStringLiteral("color: white; font-size: 16px; font-weight: 600;"));
    texts->addWidget(_title);
    auto* statusRow = new QHBoxLayout();
    statusRow->setSpacing(6);
    _statusDot = new QLabel(titleArea);
    _statusDot->setFixedSize(8, 8);
    statusRow->addWidget(_statusDot);
    _subtitle = new QLabel(titleArea);
    _subtitle->setObjectName(QStringLiteral("chatSubtitle"));
    _subtitle->setStyleSheet(QStringLiteral("color: #9E9E9E; font-size: 12px;"));
    statusRow->addWidget(_subtitle);
    statusRow->addStretch(1);
    texts->addLayout(statusRow);
    titleRow->addLayout(texts, 1);
    row->addWidget(titleArea, 1);
    // The call buttons and the menu open their own work; see the conversation menu.
    auto* call = toolButton(header, BubbleIcons::Shape::Phone, Qt::white, "callButton");
    auto* video = toolButton(header, BubbleIcons::Shape::Video, Qt::white, "videoButton");
    auto* menu = toolButton(header, BubbleIcons::Shape::MoreVert, Qt::white, "menuButton");
    connect(call, &QToolButton::clicked, this, [] {});
    connect(video, &QToolButton::clicked, this, [] {});
    connect(menu, &QToolButton::clicked, this, [] {});
    row->addWidget(call);
    row->addWidget(video);
    row->addWidget(menu);
    return header;
}

QWidget* ChatScreen::buildReplyPreview()
{
    auto* preview = new QWidget(this);
    preview->setObjectName(QStringLiteral("replyPreview"));
    preview->setStyleSheet(QStringLiteral("#replyPreview { background: #1A1616; border-top: 1px solid rgba(255,255,255,0.06); }"));
    preview->setCursor(Qt::PointingHandCursor);
    preview->installEventFilter(this);
    auto* row = new QHBoxLayout(preview);
    row->setContentsMargins(12, 6, 6, 6);
    auto* icon = new QLabel(preview);
    icon->setPixmap(BubbleIcons::icon(BubbleIcons::Shape::Reply, kAccentBlue, 20).pixmap(20, 20));
    row->addWidget(icon);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    _replyTitle = new QLabel(preview);
    _replyTitle->setObjectName(QStringLiteral("replyTitle"));
    _replyTitle->setStyleSheet(QStringLiteral("color: #1A73E8; font-size: 13px; font-weight: 600;"));
    _replyText = new QLabel(preview);
    _replyText->setObjectName(QStringLiteral("replyText"));
    _replyText->setStyleSheet(QStringLiteral("color: #BDBDBD; font-size: 13px;"));
    texts->addWidget(_replyTitle);
    texts->addWidget(_replyText);
    row->addLayout(texts, 1);
    auto* close = toolButton(preview, BubbleIcons::Shape::Close, kGrey, "replyClose", 18);
    connect(close, &QToolButton::clicked, _state, &ChatScreenState::_cancelReply);
    row->addWidget(close);
    preview->setVisible(false);
    return preview;
}

QWidget* ChatScreen::buildInputBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("inputBar"));
    bar->setStyleSheet(QStringLiteral("#inputBar { background: #151111; }"));
    auto* stack = new QVBoxLayout(bar);
    stack->setContentsMargins(8, 8, 8, 8);
    _unblockButton = new QPushButton(BubbleIcons::icon(BubbleIcons::Shape::Check, Qt::white, 18),
                                     QStringLiteral("Разблокировать"), bar);
    _unblockButton->setObjectName(QStringLiteral("unblockButton"));
    _unblockButton->setStyleSheet(QStringLiteral("QPushButton { background: #2E7D32; color: white; font-size: 15px;"
                                                 " font-weight: 600; border-radius: 12px; padding: 12px; border: none; }"));
    connect(_unblockButton, &QPushButton::clicked, _state, [this] { _state->unblockFromBar().detach(); });
    stack->addWidget(_unblockButton);
    _inputRow = new QWidget(bar);
    auto* row = new QHBoxLayout(_inputRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* attach = toolButton(_inputRow, BubbleIcons::Shape::PaperClip, kGrey, "attachButton");
    connect(attach, &QToolButton::clicked, _state, &ChatScreenState::_showAttachmentMenu);
    row->addWidget(attach);
    _compose = new QLineEdit(_inputRow);
    _compose->setObjectName(QStringLiteral("composeField"));
    _compose->setStyleSheet(QStringLiteral("QLineEdit { background: #241E1E; color: white; font-size: 15px;"
                                           " border-radius: 20px; padding: 9px 14px; border: none; }"));
    row->addWidget(_compose, 1);
    _emojiButton = toolButton(_inputRow, BubbleIcons::Shape::Smiley, kGrey, "emojiButton");
    connect(_emojiButton, &QToolButton::clicked, _state, &ChatScreenState::_toggleEmojiPicker);
    row->addWidget(_emojiButton);
    _sendButton = toolButton(_inputRow, BubbleIcons::Shape::Send, QColor::fromRgba(0xFF0D0A0A), "sendButton", 20);
    _sendButton->setStyleSheet(QStringLiteral("QToolButton { background: white; border-radius: 20px; padding: 10px; border: none; }"));
    _sendButton->setFixedSize(40, 40);
    connect(_sendButton, &QToolButton::clicked, _state, [this] { _state->_sendMessage().detach(); });
    row->addWidget(_sendButton);
    // The voice recorder control stands here; recording arrives with its own work.
    _recordButton = toolButton(_inputRow, BubbleIcons::Shape::Mic, Qt::white, "recordButton");
    row->addWidget(_recordButton);
    stack->addWidget(_inputRow);

    TextController* controller = _state->_messageController;
    connect(_compose, &QLineEdit::textEdited, this, [this, controller](const QString& text) {
        _syncingCompose = true;
        controller->setValue(text, _compose->selectionStart() >= 0 ? _compose->selectionStart() : _compose->cursorPosition(),
                             _compose->selectionStart() >= 0 ? _compose->selectionEnd() : _compose->cursorPosition());
        _syncingCompose = false;
    });
    connect(_compose, &QLineEdit::cursorPositionChanged, this, [this, controller](int, int position) {
        if (_syncingCompose)
            return;
        _syncingCompose = true;
        if (_compose->hasSelectedText())
            controller->setSelection(_compose->selectionStart(), _compose->selectionEnd());
        else
            controller->setSelection(position, position);
        _syncingCompose = false;
    });
    connect(controller, &TextController::changed, this, [this, controller] {
        if (_syncingCompose)
            return;
        _syncingCompose = true;
        if (_compose->text() != controller->text())
            _compose->setText(controller->text());
        if (controller->hasSelectionRange())
            _compose->setSelection(controller->selectionStart(), controller->selectionEnd() - controller->selectionStart());
        if (controller->selectionStart() == controller->selectionEnd() && controller->hasSelectionRange())
            _compose->setCursorPosition(controller->selectionEnd());
        _syncingCompose = false;
    });
    connect(_compose, &QLineEdit::returnPressed, this, [this] {
        if (!_state->_messageController->text().trimmed().isEmpty())
            _state->_sendMessage().detach();
    });
    _compose->installEventFilter(this);
    connect(_state->_focusNode, &FocusNode::focusChanged, this, [this](bool focused) {
        if (focused && !_compose->hasFocus())
            _compose->setFocus(Qt::OtherFocusReason);
        else if (!focused && _compose->hasFocus())
            _compose->clearFocus();
    });
    return bar;
}

QWidget* ChatScreen::buildEmojiPanel()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("emojiPanel"));
    panel->setFixedHeight(280);
    panel->setStyleSheet(QStringLiteral("#emojiPanel { background: #151111; }"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(8, 6, 8, 6);
    _emojiTab = new QPushButton(QStringLiteral("Эмоджи"), panel);
    _emojiTab->setObjectName(QStringLiteral("emojiTab"));
    _stickerTab = new QPushButton(QStringLiteral("Стикеры"), panel);
    _stickerTab->setObjectName(QStringLiteral("stickerTab"));
    for (QPushButton* tab : {_emojiTab, _stickerTab})
        tab->setCursor(Qt::PointingHandCursor);
    connect(_emojiTab, &QPushButton::clicked, _state, [this] { _state->selectPanelTab(0); });
    connect(_stickerTab, &QPushButton::clicked, _state, [this] { _state->selectPanelTab(1); });
    header->addWidget(_emojiTab);
    header->addWidget(_stickerTab);
    header->addStretch(1);
    auto* close = toolButton(panel, BubbleIcons::Shape::Close, kGrey, "emojiPanelClose", 18);
    connect(close, &QToolButton::clicked, _state, &ChatScreenState::closeEmojiPanel);
    header->addWidget(close);
    column->addLayout(header);
    auto* divider = new QWidget(panel);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.08);"));
    column->addWidget(divider);

    _panelPages = new QStackedWidget(panel);
    auto* scroll = new QScrollArea(_panelPages);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* grid = new QWidget(scroll);
    grid->setObjectName(QStringLiteral("emojiGrid"));
    grid->setStyleSheet(QStringLiteral("#emojiGrid { background: #151111; }"));
    auto* cells = new QGridLayout(grid);
    cells->setSpacing(2);
    auto* emojiData = AppContext::service<plugins::EmojiData>();
    QFont font = emojiData ? emojiData->emojiFont(26) : QFont();
    font.setPixelSize(26);
    const QStringList& emojis = _state->_emojis;
    for (int i = 0; i < emojis.size(); ++i) {
        auto* cell = new QPushButton(emojis.at(i), grid);
        cell->setObjectName(QStringLiteral("emojiCell"));
        cell->setFont(font);
        cell->setFlat(true);
        cell->setMinimumSize(40, 40);
        cell->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        cell->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"
                                           "QPushButton:hover { background: rgba(255,255,255,0.08); border-radius: 8px; }"));
        const QString emoji = emojis.at(i);
        connect(cell, &QPushButton::clicked, _state, [this, emoji] { _state->_onEmojiSelected(emoji); });
        cells->addWidget(cell, i / 8, i % 8);
    }
    scroll->setWidget(grid);
    _panelPages->addWidget(scroll);
    // The sticker page: its grid and search arrive with their own work.
    auto* stickers = new QWidget(_panelPages);
    stickers->setObjectName(QStringLiteral("stickerPage"));
    _panelPages->addWidget(stickers);
    column->addWidget(_panelPages, 1);
    panel->setVisible(false);
    return panel;
}

bool ChatScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            if (watched->objectName() == QLatin1String("chatTitleArea")) {
                _state->openInfoDialog();
                return true;
            }
            if (watched == _replyPreview && _state->_replyingTo) {
                const Message target = *_state->_replyingTo;
                _state->_handleReplyPreviewTap(target.id, target.content, ChatScreenState::authorNameOf(target)).detach();
                return true;
            }
        }
    }
    if (watched == _compose) {
        if (event->type() == QEvent::FocusIn)
            _state->_focusNode->setFocus(true);
        else if (event->type() == QEvent::FocusOut)
            _state->_focusNode->setFocus(false);
    }
    return QWidget::eventFilter(watched, event);
}

void ChatScreen::refreshHeader()
{
    QImage image;
    if (_chat.avatarUrl && !_chat.avatarUrl->isEmpty()) {
        const auto& entry = BubbleImageStore::instance().request(*_chat.avatarUrl);
        if (entry.state == BubbleImageStore::State::Loaded)
            image = entry.image;
    }
    _avatar->setPixmap(roundAvatar(MessageBubble::initialOf(_chat.name), image, 40));
    _title->setText(_chat.name);
    if (_chat.type == QLatin1String("direct")) {
        const QColor color = ChatScreenState::_getStatusColor(_state->_otherUserStatus);
        _statusDot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(color.name()));
        _statusDot->setVisible(true);
        _subtitle->setText(ChatScreenState::_getStatusText(_state->_otherUserStatus));
    } else {
        _statusDot->setVisible(false);
        _subtitle->setText(QString::number(_state->_participantsCount) + QStringLiteral(" участников"));
    }
}

void ChatScreen::refresh()
{
    refreshHeader();
    _banner->setBanner(_state->_buildPinnedMessageBanner());
    _searchProgress->setVisible(_state->_isSearchingMessage);
    if (_state->_isLoading)
        _body->setCurrentWidget(_spinner);
    else if (!_state->_messages.isEmpty())
        _body->setCurrentIndex(1);
    else
        _body->setCurrentWidget(_empty);
    if (_list->isVisible())
        _list->sync();
    _toBottom->setVisible(_state->_showScrollToBottom && !_state->_messages.isEmpty());
    _toBottom->raise();

    if (_state->_replyingTo) {
        const Message& target = *_state->_replyingTo;
        _replyTitle->setText(QStringLiteral("Ответ @") + ChatScreenState::authorNameOf(target));
        _replyText->setText(_replyText->fontMetrics().elidedText(ChatScreenState::replyPreviewText(target), Qt::ElideRight,
                                                                 std::max(60, width() - 90)));
    }
    _replyPreview->setVisible(_state->_replyingTo.has_value());

    const bool blocked = _chat.type == QLatin1String("direct") && _state->_isBlocked;
    _unblockButton->setVisible(blocked);
    _inputRow->setVisible(!blocked);
    const bool hasText = !_state->_messageController->text().trimmed().isEmpty();
    _sendButton->setVisible(hasText);
    _recordButton->setVisible(!hasText);
    if (_state->_replyingTo) {
        _compose->setPlaceholderText(QStringLiteral("Напишите ответ..."));
        QPalette palette = _compose->palette();
        palette.setColor(QPalette::PlaceholderText, kAccentBlue);
        _compose->setPalette(palette);
    } else {
        _compose->setPlaceholderText(QStringLiteral("Сообщение"));
        QPalette palette = _compose->palette();
        palette.setColor(QPalette::PlaceholderText, kGrey);
        _compose->setPalette(palette);
    }
    _emojiButton->setIcon(_state->_showEmojiPicker ? BubbleIcons::icon(BubbleIcons::Shape::Keyboard, kAccentBlue, 22)
                                                   : BubbleIcons::icon(BubbleIcons::Shape::Smiley, kGrey, 22));
    _emojiPanel->setVisible(_state->_showEmojiPicker);
    _emojiTab->setStyleSheet(tabStyle(_state->_selectedPanelTab == 0));
    _stickerTab->setStyleSheet(tabStyle(_state->_selectedPanelTab == 1));
    _panelPages->setCurrentIndex(_state->_selectedPanelTab == 1 ? 1 : 0);
}

void ChatScreen::goToTagScreen()
{
    // The page that holds this pane (the home screen) gives way to the tag screen.
    if (Navigator* navigator = Navigator::of(this))
        navigator->replace(new AuthScreen());
}

void ChatScreen::openQuoteDialog(const QString& author, const QString& text)
{
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("quoteDialog"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 12);
    auto* title = new QLabel(QStringLiteral("Оригинал ответа"), content);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 18px; font-weight: 600;"));
    column->addWidget(title);
    if (!author.isEmpty()) {
        auto* who = new QLabel(author, content);
        who->setObjectName(QStringLiteral("quoteAuthor"));
        who->setStyleSheet(QStringLiteral("color: #1A73E8; font-size: 13px; font-weight: 600;"));
        column->addWidget(who);
    }
    auto* body = new QLabel(text, content);
    body->setObjectName(QStringLiteral("quoteText"));
    body->setWordWrap(true);
    body->setStyleSheet(QStringLiteral("color: #E0E0E0; font-size: 14px;"));
    column->addWidget(body);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), content);
    close->setObjectName(QStringLiteral("quoteClose"));
    close->setStyleSheet(QStringLiteral("QPushButton { color: #1A73E8; background: transparent; border: none; padding: 8px; }"));
    column->addWidget(close, 0, Qt::AlignRight);
    ModalDialogOptions options;
    options.background = QColor::fromRgba(0xFF1A1A1A);
    ModalDialog* dialog = ModalDialog::open(this, content, options);
    connect(close, &QPushButton::clicked, dialog, [dialog] { dialog->done(); });
}

void ChatScreen::openEditDialog(const Message& message, bool captionMode, const QString& startText)
{
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("editDialog"));
    content->setMinimumWidth(360);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 12);
    auto* title = new QLabel(captionMode ? QStringLiteral("Изменить подпись") : QStringLiteral("Изменить сообщение"), content);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 18px; font-weight: 600;"));
    column->addWidget(title);
    auto* field = new QPlainTextEdit(startText, content);
    field->setObjectName(QStringLiteral("editField"));
    field->setPlaceholderText(captionMode ? QStringLiteral("Новый текст подписи") : QStringLiteral("Новый текст"));
    field->setFixedHeight(field->fontMetrics().lineSpacing() * 3 + 16);
    field->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #241E1E; color: white; border-radius: 8px; padding: 4px; }"));
    column->addWidget(field);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), content);
    cancel->setObjectName(QStringLiteral("editCancel"));
    auto* save = new QPushButton(QStringLiteral("Сохранить"), content);
    save->setObjectName(QStringLiteral("editSave"));
    for (QPushButton* b : {cancel, save})
        b->setStyleSheet(QStringLiteral("QPushButton { color: #1A73E8; background: transparent; border: none; padding: 8px; }"
                                        "QPushButton:disabled { color: #555; }"));
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    ModalDialog* dialog = ModalDialog::open(this, content);
    field->setFocus();
    QPointer<ModalDialog> guard(dialog);
    QPointer<ChatScreenState> state(_state);
    connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->done(false); });
    connect(save, &QPushButton::clicked, dialog, [guard, state, save, field, message, captionMode] {
        if (!guard || !state || !save->isEnabled())
            return;
        // One request at a time: the button waits for the answer.
        save->setEnabled(false);
        [](QPointer<ModalDialog> dialog, QPointer<ChatScreenState> state, QPushButton* save, Message message,
           QString text, bool captionMode) -> Task<void> {
            const bool close = co_await state->saveEdit(message, text, captionMode);
            if (!dialog)
                co_return;
            if (close)
                dialog->done(true);
            else
                save->setEnabled(true);
        }(guard, state, save, message, field->toPlainText(), captionMode).detach();
    });
}

void ChatScreen::openDeleteDialog(const Message& message)
{
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("deleteDialog"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 12);
    auto* title = new QLabel(QStringLiteral("Удалить сообщение?"), content);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 18px; font-weight: 600;"));
    column->addWidget(title);
    auto* text = new QLabel(QStringLiteral("Это действие нельзя отменить"), content);
    text->setStyleSheet(QStringLiteral("color: #BDBDBD; font-size: 14px;"));
    column->addWidget(text);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), content);
    cancel->setObjectName(QStringLiteral("deleteCancel"));
    cancel->setStyleSheet(QStringLiteral("QPushButton { color: #1A73E8; background: transparent; border: none; padding: 8px; }"));
    auto* remove = new QPushButton(QStringLiteral("Удалить"), content);
    remove->setObjectName(QStringLiteral("deleteConfirm"));
    remove->setStyleSheet(QStringLiteral("QPushButton { color: #F44336; background: transparent; border: none; padding: 8px; }"
                                         "QPushButton:disabled { color: #555; }"));
    buttons->addWidget(cancel);
    buttons->addWidget(remove);
    column->addLayout(buttons);
    ModalDialog* dialog = ModalDialog::open(this, content);
    QPointer<ModalDialog> guard(dialog);
    QPointer<ChatScreenState> state(_state);
    connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->done(false); });
    connect(remove, &QPushButton::clicked, dialog, [guard, state, remove, message] {
        if (!guard || !state || !remove->isEnabled())
            return;
        remove->setEnabled(false);
        [](QPointer<ModalDialog> dialog, QPointer<ChatScreenState> state, Message message) -> Task<void> {
            co_await state->deleteConfirmed(message);
            if (dialog)
                dialog->done(true);
        }(guard, state, message).detach();
    });
}

} // namespace nelvik::app
