/*
 * Builds the profile card as one fixed-width column: avatar, name and badge, tag chip, status
 * pill, divider, two info rows and the close button. Live data comes from a ProfileDialogState
 * child. Both its changed signal and theme changes run refresh(), which redraws the badge and the
 * status pill from that state. open() puts the card in a ModalDialog and disposes the state when
 * the dialog finishes, so the channel closes with the dialog rather than with the widgets.
 */
#include "widgets/profile/profile_dialog.h"

#include "services/user_status_service.h"
#include "toolkit/elided_label.h"
#include "toolkit/line_icons.h"
#include "toolkit/modal_dialog.h"
#include "toolkit/theme_styles.h"
#include "widgets/profile/peer_avatar.h"
#include "widgets/profile/profile_dialog_state.h"
#include "widgets/toast/toast.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace nelvik::app {

namespace {

// One uppercased leading character, or "?" for an empty name, the same default PeerAvatar starts
// with.
QString firstLetter(const QString& name)
{
    return name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
}

} // namespace

ProfileDialog::ProfileDialog(User user, QWidget* parent)
    : QWidget(parent), _state(new ProfileDialogState(std::move(user), this))
{
    setObjectName(QStringLiteral("profileDialog"));
    // Same width as the dialog's maxWidth set in open().
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(12);

    column->addWidget(_buildInitials(), 0, Qt::AlignHCenter);

    auto* nameRow = new QHBoxLayout();
    nameRow->setSpacing(6);
    // Stretches on both sides centre the name and badge as one group; the name itself gets no
    // stretch.
    nameRow->addStretch(1);
    _name = new ElidedLabel(this);
    _name->setObjectName(QStringLiteral("profileName"));
    _name->setText(_state->user.name);
    // Against the badge: an elided name ends right before it.
    _name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ThemeStyles::setStyleSheet(_name, QStringLiteral("color: {onSurface}; font-size: 20px; font-weight: bold;"));
    nameRow->addWidget(_name, 0);
    _badge = new QLabel(this);
    _badge->setObjectName(QStringLiteral("profileBadge"));
    _badge->setFixedSize(20, 20);
    // Hidden until refresh() finds a role that earns the badge.
    _badge->hide();
    nameRow->addWidget(_badge);
    nameRow->addStretch(1);
    column->addLayout(nameRow);

    // The chip's text and copyTag() build the same "@" plus username string from the state's user.
    _tagChip = new QPushButton(QStringLiteral("@") + _state->user.username, this);
    _tagChip->setObjectName(QStringLiteral("profileTagChip"));
    _tagChip->setCursor(Qt::PointingHandCursor);
    ThemeStyles::setStyleSheet(_tagChip, QStringLiteral("QPushButton { color: {secondaryText}; background: {fieldVariant};"
                                                        " border: none; border-radius: 14px; padding: 6px 14px; font-size: 14px; }"));
    connect(_tagChip, &QPushButton::clicked, this, &ProfileDialog::copyTag);
    column->addWidget(_tagChip, 0, Qt::AlignHCenter);

    // The object name is what refresh()'s "#profileStatusPill" selector matches, so the tinted
    // background applies to the pill and not to its child labels.
    auto* pill = new QWidget(this);
    pill->setObjectName(QStringLiteral("profileStatusPill"));
    auto* pillRow = new QHBoxLayout(pill);
    pillRow->setContentsMargins(12, 4, 12, 4);
    pillRow->setSpacing(6);
    _statusDot = new QLabel(pill);
    _statusDot->setFixedSize(8, 8);
    _statusLabel = new QLabel(pill);
    _statusLabel->setObjectName(QStringLiteral("profileStatus"));
    pillRow->addWidget(_statusDot);
    pillRow->addWidget(_statusLabel);
    column->addWidget(pill, 0, Qt::AlignHCenter);

    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    ThemeStyles::setStyleSheet(divider, QStringLiteral("background: {divider}; border: none;"));
    column->addWidget(divider);
    // The glyph travels as an int and _buildInfoRow casts it back to LineIcons::Glyph.
    column->addWidget(_buildInfoRow(int(LineIcons::Glyph::Cake), QStringLiteral("День рождения")));
    column->addWidget(_buildInfoRow(int(LineIcons::Glyph::Phone), QStringLiteral("Телефон")));

    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("profileClose"));
    close->setCursor(Qt::PointingHandCursor);
    // Fixed colours, set directly rather than through ThemeStyles, so this button does not change
    // with the theme.
    close->setStyleSheet(QStringLiteral("QPushButton { color: white; background: #673AB7; border: none;"
                                        " border-radius: 12px; padding: 10px; font-size: 15px; }"));
    // When the card is not inside a ModalDialog, for example when built directly, the button does
    // nothing.
    connect(close, &QPushButton::clicked, this, [this] {
        if (ModalDialog* dialog = ModalDialog::of(this))
            dialog->dismiss();
    });
    column->addSpacing(4);
    column->addWidget(close);

    // Re-runs refresh() on each theme change so the badge and status pixmaps are rebuilt.
    ThemeStyles::follow(this, [this](const AppTheme&) { refresh(); });
    connect(_state, &ProfileDialogState::changed, this, &ProfileDialog::refresh);
    // Connections are made first so a change emitted during startup is not missed; the refresh
    // afterwards shows the given presence even when nothing emits.
    _state->initState();
    refresh();
}

ModalDialog* ProfileDialog::open(QWidget* context, const User& user)
{
    // Created without a parent and handed to ModalDialog::open together with the options.
    auto* card = new ProfileDialog(user);
    ModalDialogOptions options;
    options.background = ThemeStyles::current().card;
    options.cornerRadius = 24;
    options.maxWidth = kWidth;
    ModalDialog* dialog = ModalDialog::open(context, card, options);
    // The channel goes with the closing, not later with the widgets.
    QPointer<ProfileDialogState> state = card->state();
    // The dialog is the context object, so this handler lives no longer than the dialog.
    connect(dialog, &ModalDialog::finished, dialog, [state] {
        if (state)
            state->dispose();
    });
    return dialog;
}

QWidget* ProfileDialog::_buildInitials()
{
    _avatar = new PeerAvatar(100, PeerAvatar::OnPictureError::Letter, this);
    _avatar->setLetter(firstLetter(_state->user.name));
    // A user without an avatar URL passes an empty string, which makes the avatar show the letter.
    _avatar->setPicture(_state->user.avatarUrl.value_or(QString()));
    return _avatar;
}

QWidget* ProfileDialog::_buildInfoRow(int glyph, const QString& label)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(12);
    auto* icon = new QLabel(row);
    icon->setFixedSize(22, 22);
    // Redraws the icon in the theme's secondaryText on every theme change; the glyph is captured
    // by value.
    ThemeStyles::follow(icon, [icon, glyph](const AppTheme& t) {
        icon->setPixmap(LineIcons::pixmap(LineIcons::Glyph(glyph), 22, t.secondaryText, icon->devicePixelRatioF()));
    });
    layout->addWidget(icon);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    auto* caption = new QLabel(label, row);
    ThemeStyles::setStyleSheet(caption, QStringLiteral("color: {secondaryText}; font-size: 12px;"));
    // The value label always reads "Не указан"; it is not stored, so nothing updates it later.
    auto* value = new QLabel(QStringLiteral("Не указан"), row);
    ThemeStyles::setStyleSheet(value, QStringLiteral("color: {onSurface}; font-size: 15px;"));
    texts->addWidget(caption);
    texts->addWidget(value);
    layout->addLayout(texts, 1);
    return row;
}

void ProfileDialog::refresh()
{
    const std::optional<QString>& role = _state->role();
    // The badge waits for the role lookup to end, even if the channel has already delivered a
    // role.
    const bool badge = !_state->isRoleLoading() && ProfileDialogState::_shouldShowVerification(role);
    _badge->setVisible(badge);
    if (badge)
        _badge->setPixmap(LineIcons::pixmap(LineIcons::Glyph::Verified, 20, ProfileDialogState::_getVerificationColor(role),
                                            devicePixelRatioF()));
    // One status colour drives the dot, the label text and the pill's tint at alpha 38 of 255.
    const QColor color = UserStatusService::statusColor(_state->status());
    _statusDot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(color.name()));
    _statusLabel->setText(UserStatusService::statusLabel(_state->status()));
    _statusLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(color.name()));
    // The pill is the status label's parent because the label was created with the pill as parent.
    if (QWidget* pill = _statusLabel->parentWidget())
        pill->setStyleSheet(QStringLiteral("#profileStatusPill { background: rgba(%1, %2, %3, 38); border-radius: 12px; }")
                                .arg(color.red()).arg(color.green()).arg(color.blue()));
}

void ProfileDialog::copyTag()
{
    // Rebuilt from the state's user, so it matches the chip text exactly.
    const QString text = QStringLiteral("@") + _state->user.username;
    QGuiApplication::clipboard()->setText(text);
    Toast::success(this, QStringLiteral("Тэг скопирован"));
}

} // namespace nelvik::app
