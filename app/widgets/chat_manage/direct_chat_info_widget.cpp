/*
 * Builds the one-to-one chat information dialog around a DirectChatInfoWidgetState. A stacked
 * layout holds a loading page, an error page with a retry button, and a scrollable card with the
 * peer's avatar, name, tag, presence, phone and a block button. The state drives the widget
 * through three signals: changed runs refresh, which picks the page and fills the card;
 * snackBarRequested shows a snack bar; closeRequested closes the dialog with its result. A theme
 * change also runs refresh, and open disposes the state once the dialog has finished.
 */
#include "widgets/chat_manage/direct_chat_info_widget.h"

#include "models/backend_schema.h"
#include "toolkit/confirm_dialog.h"
#include "toolkit/line_icons.h"
#include "toolkit/modal_dialog.h"
#include "toolkit/snack_bar.h"
#include "toolkit/theme_styles.h"
#include "widgets/chat_manage/direct_chat_info_widget_state.h"
#include "widgets/media/busy_indicator.h"
#include "widgets/profile/peer_avatar.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace nelvik::app {

namespace {

const QColor kGreen = QColor::fromRgba(0xFF4CAF50);
const QColor kRed = QColor::fromRgba(0xFFF44336);
const QColor kDeepPurple = QColor::fromRgba(0xFF673AB7);

// The red error mark of the error view.
class ErrorMark : public QWidget {
public:
    explicit ErrorMark(QWidget* parent) : QWidget(parent) { setFixedSize(56, 56); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kRed, 4));
        p.setBrush(Qt::NoBrush);
        // Drawn in a fixed 56 by 56 box: a ring inset 4 px, a stroke down the centre column from y
        // 16 to 32, and a dot at y 41 beneath it, which together form an exclamation mark.
        p.drawEllipse(QRectF(rect()).adjusted(4, 4, -4, -4));
        p.setPen(QPen(kRed, 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(28, 16), QPointF(28, 32));
        p.drawPoint(QPointF(28, 41));
    }
};

// A scroll area that asks for its content's whole height, so the dialog grows to fit it and
// scrolls only when the window is lower than that.
class FittingScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override
    {
        const QSize inner = widget() ? widget()->sizeHint() : QSize();
        // Adds the frame on both sides to the content's own hint; with NoFrame set on the card's
        // scroll area the frame width is 0, so a card that wants 600 px asks for exactly 600 px.
        return {inner.width() + 2 * frameWidth(), inner.height() + 2 * frameWidth()};
    }
};

QString tinted(const QColor& color, int alpha)
{
    // Qt style sheets read an integer alpha on the 0 to 255 scale, so tinted(kRed, 38) gives
    // kRed's channels at about 15 % opacity and an alpha of 128 gives about 50 %.
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(alpha);
}

} // namespace

DirectChatInfoWidget::DirectChatInfoWidget(QString chatId, QString currentUserId, QWidget* parent)
    : QWidget(parent), _state(new DirectChatInfoWidgetState(std::move(chatId), std::move(currentUserId), this))
{
    setObjectName(QStringLiteral("directChatInfo"));
    // The fixed width matches the maximum width that open gives the dialog.
    setFixedWidth(kWidth);
    _pages = new QStackedLayout(this);
    _loadingPage = new QWidget(this);
    auto* loadingColumn = new QVBoxLayout(_loadingPage);
    loadingColumn->setContentsMargins(24, 48, 24, 48);
    auto* ring = new BusyIndicator(kDeepPurple, _loadingPage);
    ring->setObjectName(QStringLiteral("directInfoLoading"));
    ring->setFixedSize(40, 40);
    loadingColumn->addWidget(ring, 0, Qt::AlignCenter);
    _pages->addWidget(_loadingPage);
    // Pages are added in the order loading, error, card; refresh selects them by widget, so this
    // order only decides which page shows before the first refresh.
    _errorPage = buildError();
    _pages->addWidget(_errorPage);
    _cardPage = buildCard();
    _pages->addWidget(_cardPage);

    connect(_state, &DirectChatInfoWidgetState::changed, this, &DirectChatInfoWidget::refresh);
    connect(_state, &DirectChatInfoWidgetState::snackBarRequested, this,
            [this](const QString& text) { SnackBar::show(this, text); });
    connect(_state, &DirectChatInfoWidgetState::closeRequested, this, [this](bool result) {
        if (ModalDialog* dialog = ModalDialog::of(this))
            dialog->done(result);
    });
    ThemeStyles::follow(this, [this](const AppTheme&) { refresh(); });
    // Called last, after every signal is connected, so changes the state reports at once still
    // reach refresh.
    _state->initState();
}

ModalDialog* DirectChatInfoWidget::open(QWidget* context, const QString& chatId, const QString& currentUserId)
{
    auto* content = new DirectChatInfoWidget(chatId, currentUserId);
    ModalDialogOptions options;
    // The dialog background is taken from the theme that is current when the dialog opens.
    options.background = ThemeStyles::current().card;
    options.cornerRadius = 24;
    options.maxWidth = kWidth;
    ModalDialog* dialog = ModalDialog::open(context, content, options);
    // The channel goes with the closing, not later with the widgets.
    QPointer<DirectChatInfoWidgetState> state = content->state();
    // The state is held through a QPointer because it may already be destroyed when finished
    // fires; the dialog is the connection's context, so the connection lasts as long as the
    // dialog.
    connect(dialog, &ModalDialog::finished, dialog, [state] {
        if (state)
            state->dispose();
    });
    return dialog;
}

QWidget* DirectChatInfoWidget::buildError()
{
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 32, 24, 24);
    column->setSpacing(16);
    column->addWidget(new ErrorMark(page), 0, Qt::AlignHCenter);
    _errorText = new QLabel(page);
    _errorText->setObjectName(QStringLiteral("directInfoError"));
    _errorText->setAlignment(Qt::AlignCenter);
    _errorText->setWordWrap(true);
    ThemeStyles::setStyleSheet(_errorText, QStringLiteral("color: {onSurface}; font-size: 16px;"));
    column->addWidget(_errorText);
    auto* retry = new QPushButton(QStringLiteral("Повторить"), page);
    retry->setObjectName(QStringLiteral("directInfoRetry"));
    retry->setCursor(Qt::PointingHandCursor);
    retry->setStyleSheet(QStringLiteral("QPushButton { color: white; background: #673AB7; border: none;"
                                        " border-radius: 12px; padding: 10px 24px; font-size: 15px; }"));
    // Retry starts the state's load again, detached, on the same state object.
    connect(retry, &QPushButton::clicked, this, [this] { _state->_loadUserInfo().detach(); });
    column->addWidget(retry, 0, Qt::AlignHCenter);
    return page;
}

QWidget* DirectChatInfoWidget::buildCard()
{
    auto* scroll = new FittingScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // widgetResizable lets the card stretch to the viewport width; with horizontal scrolling off,
    // only vertical scrolling remains when the window is lower than the card.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // Created without a parent; setWidget below reparents it into the scroll area.
    auto* card = new QWidget();
    card->setObjectName(QStringLiteral("directInfoCard"));
    card->setAttribute(Qt::WA_TranslucentBackground);
    card->setStyleSheet(QStringLiteral("#directInfoCard { background: transparent; }"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(12);

    _avatar = new PeerAvatar(100, PeerAvatar::OnPictureError::PersonIcon, card);
    column->addWidget(_avatar, 0, Qt::AlignHCenter);

    _name = new QLabel(card);
    _name->setObjectName(QStringLiteral("directInfoName"));
    _name->setAlignment(Qt::AlignCenter);
    _name->setWordWrap(true);
    ThemeStyles::setStyleSheet(_name, QStringLiteral("color: {onSurface}; font-size: 24px; font-weight: bold;"));
    column->addWidget(_name);

    _tagChip = new QPushButton(card);
    _tagChip->setObjectName(QStringLiteral("directInfoTag"));
    _tagChip->setCursor(Qt::PointingHandCursor);
    connect(_tagChip, &QPushButton::clicked, this, &DirectChatInfoWidget::copyTag);
    column->addWidget(_tagChip, 0, Qt::AlignHCenter);

    auto* presence = new QHBoxLayout();
    presence->setSpacing(6);
    presence->addStretch(1);
    _statusDot = new QLabel(card);
    _statusDot->setFixedSize(10, 10);
    _statusLabel = new QLabel(card);
    _statusLabel->setObjectName(QStringLiteral("directInfoStatus"));
    presence->addWidget(_statusDot);
    presence->addWidget(_statusLabel);
    presence->addStretch(1);
    column->addLayout(presence);

    _phoneCard = new QWidget(card);
    _phoneCard->setObjectName(QStringLiteral("directInfoPhoneCard"));
    auto* phoneRow = new QHBoxLayout(_phoneCard);
    phoneRow->setContentsMargins(16, 12, 8, 12);
    phoneRow->setSpacing(12);
    auto* phoneIcon = new QLabel(_phoneCard);
    phoneIcon->setFixedSize(24, 24);
    phoneRow->addWidget(phoneIcon);
    auto* phoneTexts = new QVBoxLayout();
    phoneTexts->setSpacing(2);
    auto* phoneCaption = new QLabel(QStringLiteral("Телефон"), _phoneCard);
    ThemeStyles::setStyleSheet(phoneCaption, QStringLiteral("color: {secondaryText}; font-size: 12px; background: transparent;"));
    _phone = new QLabel(_phoneCard);
    _phone->setObjectName(QStringLiteral("directInfoPhone"));
    ThemeStyles::setStyleSheet(_phone, QStringLiteral("color: {onSurface}; font-size: 16px; background: transparent;"));
    phoneTexts->addWidget(phoneCaption);
    phoneTexts->addWidget(_phone);
    phoneRow->addLayout(phoneTexts, 1);
    auto* copyPhone = new QPushButton(_phoneCard);
    copyPhone->setObjectName(QStringLiteral("directInfoCopyPhone"));
    copyPhone->setCursor(Qt::PointingHandCursor);
    copyPhone->setFlat(true);
    copyPhone->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 6px; }"));
    connect(copyPhone, &QPushButton::clicked, this, &DirectChatInfoWidget::copyPhone);
    phoneRow->addWidget(copyPhone);
    // Recolours the phone icon, the copy icon and the card background from the theme it is given;
    // dark themes use a fixed #2A2A2A card instead of fieldVariant.
    ThemeStyles::follow(_phoneCard, [this, phoneIcon, copyPhone](const AppTheme& t) {
        phoneIcon->setPixmap(LineIcons::pixmap(LineIcons::Glyph::Phone, 24, t.secondaryText, devicePixelRatioF()));
        copyPhone->setIcon(LineIcons::icon(LineIcons::Glyph::Copy, t.secondaryText, 20));
        _phoneCard->setStyleSheet(QStringLiteral("#directInfoPhoneCard { background: %1; border-radius: 16px; }")
                                      .arg(t.isDark ? QStringLiteral("#2A2A2A") : t.fieldVariant.name()));
    });
    column->addWidget(_phoneCard);

    _block = new QPushButton(card);
    _block->setObjectName(QStringLiteral("directInfoBlock"));
    _block->setCursor(Qt::PointingHandCursor);
    _block->setMinimumHeight(48);
    connect(_block, &QPushButton::clicked, this, &DirectChatInfoWidget::onBlockPressed);
    column->addSpacing(4);
    column->addWidget(_block);

    auto* close = new QPushButton(QStringLiteral("Закрыть"), card);
    close->setObjectName(QStringLiteral("directInfoClose"));
    close->setCursor(Qt::PointingHandCursor);
    close->setFlat(true);
    ThemeStyles::setStyleSheet(close, QStringLiteral("QPushButton { color: {secondaryText}; background: transparent; border: none;"
                                                     " padding: 8px; font-size: 15px; }"));
    connect(close, &QPushButton::clicked, this, [this] {
        if (ModalDialog* dialog = ModalDialog::of(this))
            dialog->dismiss();
    });
    column->addWidget(close, 0, Qt::AlignHCenter);

    scroll->setWidget(card);
    return scroll;
}

void DirectChatInfoWidget::refresh()
{
    const AppTheme& theme = ThemeStyles::current();
    // Loading takes precedence over an error, and an error over the card, so an error left in the
    // state stays hidden while isLoading is true.
    if (_state->isLoading()) {
        _pages->setCurrentWidget(_loadingPage);
    } else if (_state->error()) {
        _errorText->setText(*_state->error());
        _pages->setCurrentWidget(_errorPage);
    } else {
        _pages->setCurrentWidget(_cardPage);
    }
    if (ModalDialog* dialog = ModalDialog::of(this); dialog && dialog->parentWidget())
        dialog->relayout(dialog->parentWidget()->rect());
    // Without user data only the page is updated, and the card keeps its old contents.
    if (!_state->userData())
        return;

    const std::optional<QString> name = _state->column(schema::users::kName);
    const std::optional<QString> avatarUrl = _state->column(schema::users::kAvatarUrl);
    // Takes the first character, upper-cased: a name of "анна" shows "А", and a missing or empty
    // name shows "?".
    _avatar->setLetter(name && !name->isEmpty() ? name->left(1).toUpper() : QStringLiteral("?"));
    _avatar->setPicture(avatarUrl.value_or(QString()));
    _name->setText(name.value_or(QStringLiteral("Пользователь")));

    const std::optional<QString> tag = _state->column(schema::users::kTag);
    const bool hasTag = tag && !tag->isEmpty();
    // A missing or empty tag shows "@нет_тега" with an arrow cursor, and copyTag ignores clicks in
    // that case.
    _tagChip->setText(hasTag ? QStringLiteral("@") + *tag : QStringLiteral("@нет_тега"));
    _tagChip->setCursor(hasTag ? Qt::PointingHandCursor : Qt::ArrowCursor);
    _tagChip->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 16px;"
                                           " padding: 6px 16px; font-size: 14px; }")
                                .arg(theme.secondaryText.name(), theme.isDark ? QStringLiteral("#2A2A2A") : theme.fieldVariant.name()));

    const std::optional<QString> status = _state->column(schema::users::kStatus);
    // The dot and the label both take their colour from _getStatusColor, which also receives none
    // when the user row has no status.
    const QColor color = DirectChatInfoWidgetState::_getStatusColor(status);
    _statusDot->setStyleSheet(QStringLiteral("background: %1; border-radius: 5px;").arg(color.name()));
    _statusLabel->setText(DirectChatInfoWidgetState::_getStatusText(status));
    _statusLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(color.name()));

    const std::optional<QString> phone = _state->column(schema::users::kPhone);
    // The card is hidden when the phone is missing or empty; the label is still set through
    // _formatPhone, which accepts none.
    _phoneCard->setVisible(phone && !phone->isEmpty());
    _phone->setText(DirectChatInfoWidgetState::_formatPhone(phone));

    const bool blocked = _state->isBlocked();
    // A blocked user gets a green unblock button with a check, otherwise a red block button; the
    // background is the tone at alpha 38 and the disabled text the tone at alpha 128.
    const QColor tone = blocked ? kGreen : kRed;
    _block->setText(blocked ? QStringLiteral("Разблокировать") : QStringLiteral("Заблокировать"));
    _block->setIcon(LineIcons::icon(blocked ? LineIcons::Glyph::Check : LineIcons::Glyph::Block, tone, 20));
    // Disabled while a block change is in flight; onBlockPressed checks the same flag in case a
    // click still arrives.
    _block->setEnabled(!_state->isChangingBlock());
    _block->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 14px;"
                                         " padding: 12px; font-size: 15px; font-weight: 600; }"
                                         "QPushButton:disabled { color: %3; }")
                              .arg(tone.name(), tinted(tone, 38), tinted(tone, 128)));
}

void DirectChatInfoWidget::onBlockPressed()
{
    if (_state->isChangingBlock())
        return;
    // Unblocking happens at once; only blocking asks for confirmation first.
    if (_state->isBlocked()) {
        _state->_unblockUser().detach();
        return;
    }
    const std::optional<QString> tag = _state->column(schema::users::kTag);
    ConfirmOptions confirm;
    confirm.title = QStringLiteral("Заблокировать пользователя?");
    confirm.text = QStringLiteral("Вы больше не сможете писать @") + tag.value_or(QStringLiteral("пользователю"));
    confirm.confirmText = QStringLiteral("Заблокировать");
    confirm.cornerRadius = 16;
    QPointer<DirectChatInfoWidgetState> state = _state;
    ModalDialog* dialog = ConfirmDialog::open(this, confirm);
    // _state is the connection's context, so the connection is dropped if the state is destroyed.
    // The QPointer check guards the lambda itself, and only a true result from the confirm dialog
    // starts the block.
    connect(dialog, &ModalDialog::finished, _state, [state](const QVariant& result) {
        if (state && result.toBool())
            state->_blockUser().detach();
    });
}

void DirectChatInfoWidget::copyTag()
{
    const std::optional<QString> tag = _state->column(schema::users::kTag);
    if (!tag || tag->isEmpty())
        return;
    // The tag is copied with its @, as it appears on the chip.
    QGuiApplication::clipboard()->setText(QStringLiteral("@") + *tag);
    SnackBar::show(this, QStringLiteral("Тэг скопирован"));
}

void DirectChatInfoWidget::copyPhone()
{
    const std::optional<QString> phone = _state->column(schema::users::kPhone);
    if (!phone || phone->isEmpty())
        return;
    // Copies the raw column value, not the text formatted for the label.
    QGuiApplication::clipboard()->setText(*phone);
    SnackBar::show(this, QStringLiteral("Номер скопирован"));
}

} // namespace nelvik::app
