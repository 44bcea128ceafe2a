/*
 * Builds the input bar: an unblock button and an input row with attach, compose field, emoji, send
 * and voice record controls. Three connections keep the QLineEdit and the composer's
 * TextController in step in both directions, and the _syncingCompose flag stops each change from
 * echoing back. Focus also runs both ways: an event filter reports the field's real focus to the
 * FocusNode, and the node's requests move the real focus. The refresh methods compare against
 * cached values, which a theme change resets.
 */
#include "screens/chat/compose/input_bar.h"

#include "screens/chat/chat_palette.h"
#include "screens/chat/compose/composer.h"
#include "screens/chat/compose/focus_node.h"
#include "screens/chat/compose/text_controller.h"
#include "screens/chat/compose/voice_recorder.h"
#include "screens/chat/header/block_state.h"
#include "toolkit/theme_styles.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace nelvik::app {

using namespace chat_palette;

InputBar::InputBar(Composer* composer, BlockState* block, QWidget* parent)
    : QWidget(parent), _composer(composer), _block(block)
{
    setObjectName(QStringLiteral("inputBar"));
    setAttribute(Qt::WA_StyledBackground, true);
    ThemeStyles::setStyleSheet(this, QStringLiteral("#inputBar { background: {bar}; }"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(8, 8, 8, 8);
    _unblockButton = new QPushButton(BubbleIcons::icon(BubbleIcons::Shape::Check, Qt::white, 18),
                                     QStringLiteral("Разблокировать"), this);
    _unblockButton->setObjectName(QStringLiteral("unblockButton"));
    _unblockButton->setStyleSheet(QStringLiteral("QPushButton { background: #2E7D32; color: white; font-size: 15px;"
                                                 " font-weight: 600; border-radius: 12px; padding: 12px; border: none; }"));
    // The unblock coroutine is started and detached; the bar follows its result through
    // BlockState::changed.
    connect(_unblockButton, &QPushButton::clicked, _block, [this] { _block->_unblockFromBar().detach(); });
    stack->addWidget(_unblockButton);
    _inputRow = new QWidget(this);
    auto* row = new QHBoxLayout(_inputRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    QToolButton* attach = toolButton(_inputRow, BubbleIcons::Shape::PaperClip, kGrey, "attachButton");
    // The paper clip opens the attachment menu owned by the composer's Attachments.
    connect(attach, &QToolButton::clicked, _composer->attachments(), &Attachments::_showAttachmentMenu);
    row->addWidget(attach);
    _compose = new QLineEdit(_inputRow);
    _compose->setObjectName(QStringLiteral("composeField"));
    ThemeStyles::setStyleSheet(_compose, QStringLiteral("QLineEdit { background: {fieldVariant}; color: {onSurface}; font-size: 15px;"
                                           " border-radius: 20px; padding: 9px 14px; border: none; }"));
    row->addWidget(_compose, 1);
    _emojiButton = toolButton(_inputRow, BubbleIcons::Shape::Smiley, kGrey, "emojiButton");
    connect(_emojiButton, &QToolButton::clicked, _composer, &Composer::_toggleEmojiPicker);
    row->addWidget(_emojiButton);
    _sendButton = toolButton(_inputRow, BubbleIcons::Shape::Send, chat_palette::kBackground, "sendButton", 20);
    ThemeStyles::setStyleSheet(_sendButton, QStringLiteral("QToolButton { background: {onSurface}; border-radius: 20px; padding: 10px; border: none; }"));
    _sendButton->setFixedSize(40, 40);
    // The send coroutine is detached. The button is visible only while the text is not blank.
    connect(_sendButton, &QToolButton::clicked, _composer, [this] { _composer->_sendMessage().detach(); });
    row->addWidget(_sendButton);
    _recordButton = new VoiceRecorder(VoiceRecorderState::fromPlatform(), _inputRow);
    row->addWidget(_recordButton);
    stack->addWidget(_inputRow);

    // The field is wired before the first refreshes, so the initial state passes through the same
    // paths.
    connectField();
    connect(_composer->messageController(), &TextController::changed, this, &InputBar::refreshSendControl);
    connect(_composer, &Composer::changed, this, [this] {
        refreshReplyHint();
        refreshEmojiButton();
    });
    connect(_block, &BlockState::changed, this, &InputBar::refreshBlock);
    refreshBlock();
    refreshSendControl();
    // A theme change resets both caches to -1. The next refresh then repaints the placeholder
    // colour and the emoji icon in the new theme even though nothing else changed.
    ThemeStyles::follow(this, [this](const AppTheme&) {
        _shownHint = -1;
        _shownPanel = -1;
        refreshReplyHint();
        refreshEmojiButton();
    });
    refreshEmojiButton();
}

void InputBar::connectField()
{
    TextController* controller = _composer->messageController();
    connect(_compose, &QLineEdit::textEdited, this, [this, controller](const QString& text) {
        // Raised so the controller's changed signal does not write the text back into the field
        // while the user types.
        _syncingCompose = true;
        // selectionStart is -1 without a selection, and then both ends are the cursor. Typing "ab"
        // with no selection sends the range (2, 2).
        controller->setValue(text, _compose->selectionStart() >= 0 ? _compose->selectionStart() : _compose->cursorPosition(),
                             _compose->selectionStart() >= 0 ? _compose->selectionEnd() : _compose->cursorPosition());
        _syncingCompose = false;
    });
    connect(_compose, &QLineEdit::cursorPositionChanged, this, [this, controller](int, int position) {
        // Skips cursor moves caused by our own setText or setSelection below.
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
        // The text is set only when it differs, as setText also moves the cursor to the end.
        if (_compose->text() != controller->text())
            _compose->setText(controller->text());
        if (controller->hasSelectionRange())
            _compose->setSelection(controller->selectionStart(), controller->selectionEnd() - controller->selectionStart());
        // A collapsed range puts the cursor at that position, so (5, 5) leaves the cursor at 5.
        if (controller->selectionStart() == controller->selectionEnd() && controller->hasSelectionRange())
            _compose->setCursorPosition(controller->selectionEnd());
        _syncingCompose = false;
    });
    connect(_compose, &QLineEdit::returnPressed, this, [this, controller] {
        // Return on whitespace-only text does nothing, the same trimmed test that hides the send
        // button.
        if (!controller->text().trimmed().isEmpty())
            _composer->_sendMessage().detach();
    });
    _compose->installEventFilter(this);
    // Focus moves only when it differs from the field's state. The FocusIn or FocusOut this causes
    // comes back through the filter and finds the node already in that state, so it emits nothing.
    auto follow = [this](bool focus) {
        if (focus && !_compose->hasFocus())
            _compose->setFocus(Qt::OtherFocusReason);
        else if (!focus && _compose->hasFocus())
            _compose->clearFocus();
    };
    connect(_composer->focusNode(), &FocusNode::focusChanged, this, follow);
    // The composer's own focus request drives the same lambda as the node.
    connect(_composer, &Composer::focusComposeRequested, this, follow);
}

bool InputBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _compose) {
        if (event->type() == QEvent::FocusIn)
            _composer->focusNode()->setFocus(true);
        else if (event->type() == QEvent::FocusOut)
            _composer->focusNode()->setFocus(false);
    }
    // The filter only observes: events go on to the field unchanged.
    return QWidget::eventFilter(watched, event);
}

void InputBar::refreshSendControl()
{
    // Whitespace-only text counts as empty, so the recorder is offered instead of send.
    const bool hasText = !_composer->messageController()->text().trimmed().isEmpty();
    _sendButton->setVisible(hasText);
    // The recorder (and the microphone with it) exists only while its control is offered.
    _recordButton->setActive(!hasText && !(_block->isDirect() && _block->isBlocked()));
}

void InputBar::refreshReplyHint()
{
    // An int rather than a bool, so that -1 can mean nothing has been shown yet.
    const int replying = _composer->replyingTo() ? 1 : 0;
    if (replying == _shownHint)
        return;
    _shownHint = replying;
    _compose->setPlaceholderText(replying ? QStringLiteral("Напишите ответ...") : QStringLiteral("Сообщение"));
    QPalette palette = _compose->palette();
    // The placeholder turns the accent blue while replying and uses the theme's secondary text
    // colour otherwise.
    palette.setColor(QPalette::PlaceholderText, replying ? kAccentBlue : ThemeStyles::current().secondaryText);
    _compose->setPalette(palette);
}

void InputBar::refreshEmojiButton()
{
    const int open = _composer->showEmojiPicker() ? 1 : 0;
    if (open == _shownPanel)
        return;
    _shownPanel = open;
    // A keyboard icon while the panel is open, to switch back to typing; otherwise the smiley.
    _emojiButton->setIcon(open ? BubbleIcons::icon(BubbleIcons::Shape::Keyboard, kAccentBlue, 22)
                               : BubbleIcons::icon(BubbleIcons::Shape::Smiley, ThemeStyles::current().secondaryText, 22));
}

void InputBar::refreshBlock()
{
    const bool blocked = _block->isDirect() && _block->isBlocked();
    _unblockButton->setVisible(blocked);
    _inputRow->setVisible(!blocked);
    // Runs again because the recorder's state depends on the block as well as the text.
    refreshSendControl();
}

} // namespace nelvik::app
