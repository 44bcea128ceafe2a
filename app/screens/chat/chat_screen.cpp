/*
 * Builds the conversation screen as one vertical column of widgets and connects each widget to its
 * part of ChatScreenState, which the screen creates as its own child. From top to bottom the
 * column holds the header, the pinned banner, a thin search progress bar, the stacked body, the
 * reply preview, the input bar and the emoji panel; the voice playback bar is inserted under the
 * header when it appears. The body switches between spinner, list and empty view on every timeline
 * change, and the banner is rebuilt on every pins change. The state's start-up waits for the first
 * show, and the destructor removes the list before it disposes the state.
 */
#include "screens/chat/chat_screen.h"

#include "models/backend_schema.h"
#include "screens/auth/auth_screen.h"
#include "screens/chat/chat_palette.h"
#include "screens/chat/chat_screen_state.h"
#include "screens/chat/compose/attachment_menu.h"
#include "screens/chat/compose/composer.h"
#include "screens/chat/compose/emoji_panel.h"
#include "screens/chat/compose/input_bar.h"
#include "screens/chat/compose/photo_caption_dialog.h"
#include "screens/chat/compose/reply_preview.h"
#include "screens/chat/compose/voice_recorder.h"
#include "screens/chat/compose/voice_sender.h"
#include "screens/chat/dialogs/delete_message_dialog.h"
#include "screens/chat/dialogs/edit_message_dialog.h"
#include "screens/chat/dialogs/message_actions.h"
#include "screens/chat/dialogs/quote_dialog.h"
#include "screens/chat/header/block_state.h"
#include "screens/chat/header/conversation_header.h"
#include "screens/chat/header/conversation_menu.h"
#include "screens/chat/pins/pinned_banner_widget.h"
#include "screens/chat/pins/pinned_messages.h"
#include "screens/chat/timeline/empty_chat_view.h"
#include "screens/chat/timeline/list_spinner.h"
#include "screens/chat/timeline/message_jump.h"
#include "screens/chat/timeline/message_list_view.h"
#include "screens/chat/timeline/message_timeline.h"
#include "screens/chat/viewers/chat_viewers.h"
#include "toolkit/modal_dialog.h"
#include "toolkit/navigator.h"
#include "toolkit/theme_styles.h"
#include "widgets/chat_manage/chat_info_widget.h"
#include "widgets/chat_manage/direct_chat_info_widget.h"
#include "widgets/profile/profile_dialog.h"

#include <QGridLayout>
#include <QPainter>
#include <QProgressBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace nelvik::app {

// _state is built from the already moved-in _chat and _currentUser, which works only because those
// members are declared, and so initialised, before _state.
ChatScreen::ChatScreen(Chat chat, User currentUser, QWidget* parent)
    : QWidget(parent), _chat(std::move(chat)), _currentUser(std::move(currentUser)),
      _state(new ChatScreenState(_chat, _currentUser, this))
{
    setObjectName(QStringLiteral("chatScreen"));
    // The background is painted by paintEvent from the current theme, not by a style sheet.
    setAttribute(Qt::WA_StyledBackground, false);
    // Set before any widget is built, so toasts and the conversation menu already have the screen
    // to appear over.
    _state->setContext(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new ConversationHeader(_chat, &_state->presence(), this);
    column->addWidget(header);
    wireHeader(header);

    // The voice playback bar, under the header while a recording is open.
    connect(_state->viewers(), &ChatViewers::audioPlayerChanged, this, [column](AudioPlayerWidget* bar) {
        // A null bar inserts nothing; a real one goes to index 1, directly under the header and
        // above the banner.
        if (bar)
            column->insertWidget(1, bar);
    });
    _banner = new PinnedBannerWidget(this);
    column->addWidget(_banner);
    _searchProgress = new QProgressBar(this);
    _searchProgress->setObjectName(QStringLiteral("searchProgress"));
    // A range of zero to zero makes QProgressBar show a busy indicator instead of a fraction.
    _searchProgress->setRange(0, 0);
    _searchProgress->setTextVisible(false);
    _searchProgress->setFixedHeight(2);
    _searchProgress->setStyleSheet(QStringLiteral("QProgressBar { background: transparent; border: none; }"
                                                  "QProgressBar::chunk { background: #1A73E8; }"));
    // Hidden until MessageJump reports that it is searching for a message.
    _searchProgress->setVisible(false);
    column->addWidget(_searchProgress);
    // Stretch 1 gives the body all the height the fixed-size rows leave over.
    column->addWidget(buildBody(), 1);

    Composer* composer = &_state->composer();
    column->addWidget(new ReplyPreview(composer, &_state->jump(), this));
    auto* inputBar = new InputBar(composer, &_state->block(), this);
    // Kept only so that composeField() can hand the input bar's text field out.
    _compose = inputBar->composeField();
    // A finished recording goes straight to VoiceSender; the recorder itself sends nothing.
    connect(inputBar->voiceRecorder(), &VoiceRecorder::recordingComplete, &_state->voice(), &VoiceSender::onRecordingComplete);
    column->addWidget(inputBar);
    column->addWidget(new EmojiPanel(composer, this));

    // Wiring runs after the widgets exist because wirePins connects to _banner.
    wirePins();
    wireDialogs();
    connect(&_state->timeline(), &MessageTimeline::changed, this, &ChatScreen::refreshBody);
    connect(&_state->jump(), &MessageJump::changed, this, [this] {
        _searchProgress->setVisible(_state->jump().isSearchingMessage());
    });
    connect(_state, &ChatScreenState::signedOutRequested, this, &ChatScreen::goToTagScreen);
    // Escape anywhere in the conversation closes the emoji and sticker panel, as a click
    // outside it would, or else lets go of a pending reply, as desktop users expect.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // The shortcut fires only while focus is inside this screen or one of its children, so other
    // screens' Escape handling is untouched.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, composer, [composer] {
        // One press does one thing: an open picker closes first, and the reply is dropped only by
        // a press made with the picker already closed.
        if (composer->showEmojiPicker())
            composer->_toggleEmojiPicker();
        else if (composer->replyingTo())
            composer->_cancelReply();
    });
    // These first calls bring the banner and body in line with the state before any change signal
    // has arrived.
    refreshBanner();
    refreshBody();
}

ChatScreen::~ChatScreen()
{
    // The list detaches from the timeline's scroll controller before the state goes.
    delete _list;
    // Nulled so that anything reading messageList() during the rest of teardown gets null rather
    // than a dangling pointer.
    _list = nullptr;
    // The parts are disposed while the other widgets still exist; the state object is deleted
    // later as a child of this screen, and the dispose in its destructor then returns at once.
    _state->dispose();
}

// The page order matters: spinner at 0, list holder at 1 and empty view at 2, because refreshBody
// selects the list by index 1.
QWidget* ChatScreen::buildBody()
{
    MessageTimeline* timeline = &_state->timeline();
    _body = new QStackedWidget(this);
    _spinner = new ListSpinner(_body);
    auto* listHolder = new QWidget(_body);
    // A grid lets the list and the scroll button share cell 0,0, so the button floats over the
    // list instead of taking a row of its own.
    auto* listLayout = new QGridLayout(listHolder);
    listLayout->setContentsMargins(0, 0, 0, 0);
    _list = new MessageListView(timeline, &_state->jump(), _state->bubbleActions(), listHolder);
    // viewers() is not null here because setContext already ran in the constructor; the list
    // starts with the URL that is playing now and then follows each change.
    _list->setPlayingVoiceUrl(_state->viewers()->playingAudioUrl());
    connect(_state->viewers(), &ChatViewers::playingAudioChanged, _list, &MessageListView::setPlayingVoiceUrl);
    listLayout->addWidget(_list, 0, 0);
    _toBottom = chat_palette::toolButton(listHolder, BubbleIcons::Shape::ArrowDown, Qt::white, "scrollToBottom", 22);
    ThemeStyles::setStyleSheet(_toBottom, QStringLiteral("QToolButton { background: {card}; border-radius: 20px; padding: 9px; border: none; }"));
    _toBottom->setFixedSize(40, 40);
    // Same cell as the list, pinned to its bottom-right corner; refreshBody raises it so that it
    // stays above the list.
    listLayout->addWidget(_toBottom, 0, 0, Qt::AlignRight | Qt::AlignBottom);
    listLayout->setAlignment(_toBottom, Qt::AlignRight | Qt::AlignBottom);
    _toBottom->setVisible(false);
    _empty = new EmptyChatView(_body);
    _body->addWidget(_spinner);
    _body->addWidget(listHolder);
    _body->addWidget(_empty);
    connect(_toBottom, &QToolButton::clicked, timeline, &MessageTimeline::_scrollToBottom);
    // The GIF send runs detached, so the tap returns at once and its outcome reaches the screen
    // only through the state's own signals.
    connect(_empty, &EmptyChatView::gifTapped, &_state->composer(), [this] { _state->composer()._sendGif().detach(); });
    return _body;
}

// The banner's unpin and tap both act on pins->current(), and they do nothing when no pinned
// message is current.
void ChatScreen::wirePins()
{
    PinnedMessages* pins = &_state->pins();
    connect(pins, &PinnedMessages::changed, this, &ChatScreen::refreshBanner);
    connect(_banner, &PinnedBannerWidget::nextClicked, pins, &PinnedMessages::showNextPinned);
    // The unpin request is fired and detached; the banner changes only when PinnedMessages later
    // emits changed.
    connect(_banner, &PinnedBannerWidget::unpinClicked, pins, [pins] {
        if (const auto message = pins->current())
            pins->_unpinMessage(*message).detach();
    });
    connect(_banner, &PinnedBannerWidget::tapped, pins, [this, pins] {
        if (const auto message = pins->current())
            _state->jump()._scrollToMessageWithCenter(message->id).detach();
    });
}

// Each dialog opens with this screen as its parent, in answer to a signal from a state part, so
// the parts themselves never create widgets.
void ChatScreen::wireDialogs()
{
    MessageActions* actions = &_state->actions();
    connect(&_state->jump(), &MessageJump::quoteDialogRequested, this,
            [this](const QString& author, const QString& text) { QuoteDialog::open(this, author, text); });
    connect(actions, &MessageActions::editDialogRequested, this,
            [this, actions](const Message& message, bool captionMode, const QString& startText) {
                EditMessageDialog::open(this, actions, message, captionMode, startText);
            });
    connect(actions, &MessageActions::deleteDialogRequested, this,
            [this, actions](const Message& message) { DeleteMessageDialog::open(this, actions, message); });
    Attachments* attachments = _state->composer().attachments();
    connect(attachments, &Attachments::attachmentMenuRequested, this,
            [this, attachments] { AttachmentMenu::open(this, attachments); });
    connect(attachments, &Attachments::photoCaptionDialogRequested, this,
            [this, attachments](const PhotoDraft& draft) { PhotoCaptionDialog::open(this, attachments, draft); });
    connect(_state, &ChatScreenState::profileRequested, this, [this](const User& user) { ProfileDialog::open(this, user); });
}

void ChatScreen::wireHeader(ConversationHeader* header)
{
    ConversationMenu* menu = &_state->menu();
    connect(header, &ConversationHeader::titleTapped, this, &ChatScreen::openInformation);
    connect(header, &ConversationHeader::callPressed, menu, &ConversationMenu::_onCallPressed);
    connect(header, &ConversationHeader::videoCallPressed, menu, &ConversationMenu::_onVideoCallPressed);
    // The press position is passed on so that the menu can open where the header was pressed.
    connect(header, &ConversationHeader::menuPressed, menu, [menu](const QPoint& at) { menu->openMenu(at).detach(); });
    connect(menu, &ConversationMenu::infoRequested, this, &ChatScreen::openInformation);
}

void ChatScreen::openInformation()
{
    // Only the group type gets the group dialog; every other type gets the direct conversation's
    // dialog.
    if (_chat.type == QLatin1String(schema::room_type::kGroup)) {
        // The group dialog's result (true after leaving) changes nothing here.
        ModalDialog* dialog = ChatInfoWidget::open(this, _chat.id, _currentUser.id);
        // qobject_cast yields null when the dialog's content is not a ChatInfoWidget, and member
        // taps then stay unconnected.
        if (auto* info = qobject_cast<ChatInfoWidget*>(dialog->content()))
            connect(info, &ChatInfoWidget::memberTapped, this, [this](const User& user) { ProfileDialog::open(this, user); });
        return;
    }
    ModalDialog* dialog = DirectChatInfoWidget::open(this, _chat.id, _currentUser.id);
    // A true result means the block state may have changed, so it is read again; false or an empty
    // result changes nothing.
    connect(dialog, &ModalDialog::finished, this, [this](const QVariant& result) {
        if (result.toBool())
            _state->block()._refreshBlockStatus().detach();
    });
}

void ChatScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Start-up runs only on the first show; hiding and showing the screen again does not restart
    // it.
    if (!_started) {
        _started = true;
        _state->initState();
    }
}

void ChatScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ThemeStyles::current().pageBackground);
}

void ChatScreen::refreshBanner()
{
    _banner->setBanner(_state->pins()._buildPinnedMessageBanner());
}

// The body's page is picked from the timeline: while loading, the spinner shows even when messages
// are already present; otherwise the list shows when there are messages, and the empty view when
// there are none.
void ChatScreen::refreshBody()
{
    const MessageTimeline& timeline = _state->timeline();
    if (timeline.isLoading())
        _body->setCurrentWidget(_spinner);
    else if (!timeline.messages().isEmpty())
        _body->setCurrentIndex(1);
    else
        _body->setCurrentWidget(_empty);
    // The button needs both the timeline's request and at least one message, so an empty
    // conversation never shows it.
    _toBottom->setVisible(timeline.showScrollToBottom() && !timeline.messages().isEmpty());
    _toBottom->raise();
}

// When no navigator is found, nothing happens and the screen stays as it is.
void ChatScreen::goToTagScreen()
{
    // The page that holds this pane (the home screen) gives way to the tag screen.
    if (Navigator* navigator = Navigator::of(this))
        navigator->replace(new AuthScreen());
}

} // namespace nelvik::app
