/*
 * Builds the profile screen's whole widget tree once, then redraws it from a ProfileScreenState.
 * Data flows one way: the state loads and changes the profile, emits changed, and refresh rewrites
 * every label, button and page from the state's getters. User actions are handed to the state,
 * either by direct connections (tag chip, copy button) or by detached coroutines (sign-out, avatar
 * changes). The avatar picker opens a bottom sheet whose options each return a short value string,
 * and the choice is routed to the matching state coroutine.
 */
#include "screens/profile/profile_screen.h"

#include "screens/profile/gift_chips_view.h"
#include "screens/profile/profile_avatar.h"
#include "screens/profile/profile_format.h"
#include "screens/profile/role_badge.h"

#include "nelvik/core/guard.h"
#include "toolkit/bottom_sheet.h"
#include "toolkit/line_icons.h"
#include "toolkit/theme_styles.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace nelvik::app {

using Glyph = LineIcons::Glyph;

namespace {

// Indices into _pages. They hold only because build adds the loading widget before the scroll
// area.
enum Page { LoadingPage = 0, ProfilePage = 1 };
// Indices into _giftsBody. They must match the order in which buildGiftsCard adds the spinner, the
// chips view and the empty notice.
enum GiftsBody { GiftsLoading = 0, GiftsList = 1, GiftsEmpty = 2 };

// The label is plain text, so names and biographies from the backend never render as rich text. A
// name is set only when given, so tests or stylesheets can find the label. The transparent
// background is appended so the card behind it shows through.
QLabel* label(const QString& text, const QString& style, QWidget* parent, const char* name = nullptr)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    if (name)
        l->setObjectName(QString::fromLatin1(name));
    ThemeStyles::setStyleSheet(l, style + QStringLiteral(" background: transparent;"));
    return l;
}

// The pixmap is rendered at the parent's device pixel ratio so it stays sharp on high-density
// screens, which means parent must not be null. Its colour is fixed once and does not follow theme
// changes.
QLabel* iconLabel(Glyph glyph, int size, QColor color, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setPixmap(LineIcons::pixmap(glyph, size, color, parent->devicePixelRatioF()));
    l->setStyleSheet(QStringLiteral("background: transparent;"));
    return l;
}

// The background rule is scoped by object name, so only this frame gets the card look. QFrame
// children such as the gifts divider are left alone.
QFrame* card(QWidget* parent, const char* name)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    ThemeStyles::setStyleSheet(frame, QStringLiteral("QFrame#%1 { background: {card}; border-radius: 16px; }")
                                          .arg(QString::fromLatin1(name)));
    return frame;
}

QProgressBar* spinner(QWidget* parent, const char* name, int width)
{
    auto* progress = new QProgressBar(parent);
    progress->setObjectName(QString::fromLatin1(name));
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(width, 4);
    return progress;
}

// One option of the avatar sheet: a circular tile with its icon above the label.
QPushButton* pickerOption(Glyph glyph, const QString& text, const char* name, bool isDestructive, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // 96 by 100 fits the 60-pixel tile, the 8-pixel spacing, one caption line and the 4-pixel top
    // and bottom margins.
    button->setFixedSize(96, 100);
    auto* column = new QVBoxLayout(button);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(8);
    auto* tile = new QLabel(button);
    tile->setFixedSize(60, 60);
    tile->setAlignment(Qt::AlignCenter);
    // The tile and the caption let mouse events through, so a click anywhere on the option reaches
    // the button.
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* caption = label(text, isDestructive ? QStringLiteral("color: #F44336; font-size: 13px;")
                                              : QStringLiteral("color: {onSurface}; font-size: 13px;"),
                          button);
    caption->setAlignment(Qt::AlignCenter);
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Tile colours are recomputed from the theme passed to the callback. A destructive option
    // keeps its fixed red whatever the theme.
    ThemeStyles::follow(tile, [tile, glyph, isDestructive](const AppTheme& t) {
        const QColor ink = isDestructive ? QColor(0xFFF44336) : t.primary;
        QColor ground = ink;
        // The circle behind the icon is the icon colour at 15% opacity.
        ground.setAlphaF(0.15);
        tile->setPixmap(LineIcons::pixmap(glyph, 28, ink, tile->devicePixelRatioF()));
        // A 30-pixel radius on the 60-pixel tile makes it a full circle.
        tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 30px;").arg(ground.name(QColor::HexArgb)));
    });
    column->addWidget(tile, 0, Qt::AlignHCenter);
    column->addWidget(caption);
    return button;
}

} // namespace

// The state takes this widget as its QObject parent, so it lives exactly as long as the screen.
ProfileScreen::ProfileScreen(QWidget* parent) : QWidget(parent), _state(new ProfileScreenState(this))
{
    setObjectName(QStringLiteral("ProfileScreen"));
    // Build must come first: refresh dereferences every widget pointer that build sets.
    build();
    connect(_state, &ProfileScreenState::changed, this, &ProfileScreen::refresh);
    // The initial refresh shows whatever the state starts with before any data arrives.
    refresh();
    // The load is detached. Its results reach the screen only through changed signals.
    _state->loadProfile().detach();
}

void ProfileScreen::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The top bar; its gear button does nothing.
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("appBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(56);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 0, 8, 0);
    // The 40-pixel spacer roughly balances the 40-pixel gear on the right, keeping the stretched
    // title centred in the bar.
    barRow->addSpacing(40);
    auto* title = new QLabel(QStringLiteral("Профиль"), bar);
    title->setObjectName(QStringLiteral("appBarTitle"));
    title->setAlignment(Qt::AlignCenter);
    barRow->addWidget(title, 1);
    auto* gear = new QPushButton(bar);
    gear->setObjectName(QStringLiteral("profileGear"));
    gear->setFlat(true);
    gear->setFixedSize(40, 40);
    gear->setIconSize(QSize(22, 22));
    // The gear icon is re-tinted with the app bar foreground on every theme callback.
    ThemeStyles::follow(gear, [gear](const AppTheme& t) { gear->setIcon(LineIcons::icon(Glyph::Settings, t.appBarForeground)); });
    barRow->addWidget(gear);
    outer->addWidget(bar);

    // The loading page is added here and the scroll area at the end of build, matching LoadingPage
    // and ProfilePage.
    _pages = new QStackedWidget(this);
    outer->addWidget(_pages, 1);
    auto* loading = new QWidget(_pages);
    auto* loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addWidget(spinner(loading, "profileLoading", 160), 0, Qt::AlignCenter);
    _pages->addWidget(loading);

    auto* scroll = new QScrollArea(_pages);
    scroll->setObjectName(QStringLiteral("profileScroll"));
    // A resizable widget makes the content follow the viewport width, which the centring row below
    // needs.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // With the viewport not filling its background, the screen background shows behind the cards.
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("profileContent"));
    // The horizontal layout around a column capped at 560 pixels keeps the cards centred and
    // narrow on wide windows.
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(24, 24, 24, 32);
    auto* columnHolder = new QWidget(content);
    columnHolder->setMaximumWidth(560);
    auto* column = new QVBoxLayout(columnHolder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    centre->addWidget(columnHolder);

    _avatar = new ProfileAvatar(columnHolder);
    // A click on the avatar opens the picker sheet in a detached coroutine.
    connect(_avatar, &ProfileAvatar::clicked, this, [this] { showAvatarPicker().detach(); });
    column->addWidget(_avatar, 0, Qt::AlignHCenter);

    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    nameRow->addStretch();
    _name = label(QString(), QStringLiteral("color: {onSurface}; font-size: 24px; font-weight: 700;"), columnHolder,
                  "profileName");
    // refresh elides the name to this same 440-pixel maximum.
    _name->setMaximumWidth(440);
    nameRow->addWidget(_name);
    _badge = new RoleBadge(columnHolder);
    nameRow->addWidget(_badge);
    nameRow->addStretch();
    column->addLayout(nameRow);

    _tagChip = new QPushButton(columnHolder);
    _tagChip->setObjectName(QStringLiteral("tagChip"));
    _tagChip->setFlat(true);
    _tagChip->setCursor(Qt::PointingHandCursor);
    ThemeStyles::setStyleSheet(_tagChip, QStringLiteral("QPushButton#tagChip { background: {card}; color: {accentText};"
                                                        " border-radius: 16px; padding: 6px 16px; font-size: 15px; }"));
    // The chip copies the tag through the state, which also shows the toast.
    connect(_tagChip, &QPushButton::clicked, _state, &ProfileScreenState::copyTag);
    column->addWidget(_tagChip, 0, Qt::AlignHCenter);

    // refresh hides this card whenever the biography is absent or empty.
    _bioCard = card(columnHolder, "bioCard");
    auto* bioColumn = new QVBoxLayout(_bioCard);
    bioColumn->setContentsMargins(20, 16, 20, 16);
    _bio = label(QString(), QStringLiteral("color: {onSurface}; font-size: 15px;"), _bioCard, "profileBio");
    _bio->setWordWrap(true);
    _bio->setAlignment(Qt::AlignCenter);
    bioColumn->addWidget(_bio);
    column->addWidget(_bioCard);

    // The remaining cards stack in this order below the biography.
    column->addWidget(buildInfoCard(columnHolder));
    column->addWidget(buildStats(columnHolder));
    column->addWidget(buildGiftsCard(columnHolder));

    auto* logout = new QPushButton(QStringLiteral("Выйти из аккаунта"), columnHolder);
    logout->setObjectName(QStringLiteral("logoutButton"));
    logout->setCursor(Qt::PointingHandCursor);
    logout->setIcon(LineIcons::icon(Glyph::Logout, Qt::white));
    logout->setIconSize(QSize(20, 20));
    // Unlike the cards, the sign-out button uses fixed colours that ignore the theme.
    logout->setStyleSheet(QStringLiteral("QPushButton#logoutButton { background: #E53935; color: white; border: none;"
                                         " border-radius: 12px; padding: 14px; font-size: 15px; font-weight: 600; }"));
    // The state signs out and replaces the screen, so nothing here runs after the click.
    connect(logout, &QPushButton::clicked, this, [this] { _state->logout().detach(); });
    column->addWidget(logout);
    // The trailing stretch keeps the cards at the top when the content is shorter than the
    // viewport.
    column->addStretch(1);

    // The content widget is handed to the scroll area only after its layout is fully filled.
    scroll->setWidget(content);
    _pages->addWidget(scroll);
}

// Builds the card with four labelled rows. Their value labels are kept in members that refresh
// fills.
QWidget* ProfileScreen::buildInfoCard(QWidget* parent)
{
    QFrame* info = card(parent, "infoCard");
    auto* rows = new QVBoxLayout(info);
    rows->setContentsMargins(16, 8, 16, 8);
    rows->setSpacing(0);
    // Each call adds one row and returns both the row layout and its value label, so a caller can
    // append widgets to the row. It captures by reference, so it is valid only inside this
    // function.
    auto addRow = [&](Glyph glyph, QColor tint, const QString& caption, const char* valueName) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 10, 0, 10);
        row->setSpacing(14);
        auto* icon = iconLabel(glyph, 20, tint, info);
        icon->setFixedSize(40, 40);
        icon->setAlignment(Qt::AlignCenter);
        QColor ground = tint;
        ground.setAlphaF(0.15);
        // The icon sits in a 40-pixel circle (radius 20) tinted with its own colour at 15%
        // opacity.
        icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 20px;").arg(ground.name(QColor::HexArgb)));
        row->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(label(caption, QStringLiteral("color: {secondaryText}; font-size: 12px;"), info));
        QLabel* value = label(QString(), QStringLiteral("color: {onSurface}; font-size: 15px;"), info, valueName);
        texts->addWidget(value);
        row->addLayout(texts, 1);
        rows->addLayout(row);
        return std::pair{row, value};
    };
    _birthDate = addRow(Glyph::Cake, QColor(0xFFE91E63), QStringLiteral("День рождения"), "birthDateValue").second;
    _phone = addRow(Glyph::Phone, QColor(0xFF4CAF50), QStringLiteral("Номер телефона"), "phoneValue").second;
    // The invite row's layout is kept so the copy button can be added at its end.
    auto [inviteRow, inviteValue] = addRow(Glyph::Link, QColor(0xFF2196F3), QStringLiteral("Код приглашения"), "inviteCodeValue");
    _inviteCode = inviteValue;
    _copyInvite = new QPushButton(info);
    _copyInvite->setObjectName(QStringLiteral("copyInviteCode"));
    _copyInvite->setFlat(true);
    _copyInvite->setCursor(Qt::PointingHandCursor);
    _copyInvite->setFixedSize(36, 36);
    _copyInvite->setIconSize(QSize(18, 18));
    // The copy icon follows the theme's primary colour.
    ThemeStyles::follow(_copyInvite, [this](const AppTheme& t) { _copyInvite->setIcon(LineIcons::icon(Glyph::Copy, t.primary)); });
    connect(_copyInvite, &QPushButton::clicked, _state, &ProfileScreenState::copyInviteCode);
    // Added after the stretched text column, the button sits at the row's right edge. refresh
    // hides it when there is no invite code.
    inviteRow->addWidget(_copyInvite);
    // The inviter row comes last, after the invite code row.
    _inviter = addRow(Glyph::PersonAdd, QColor(0xFFFF9800), QStringLiteral("Пригласил"), "inviterValue").second;
    return info;
}

// Two side-by-side count cards with equal stretch, so they share the width evenly.
QWidget* ProfileScreen::buildStats(QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto addStat = [&](Glyph glyph, QColor tint, const QString& caption, const char* cardName, const char* valueName) {
        QFrame* stat = card(holder, cardName);
        auto* column = new QVBoxLayout(stat);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(4);
        column->addWidget(iconLabel(glyph, 28, tint, stat), 0, Qt::AlignHCenter);
        // Starts at "0" until refresh writes the real count.
        QLabel* value = label(QStringLiteral("0"), QStringLiteral("color: {onSurface}; font-size: 22px; font-weight: 700;"),
                              stat, valueName);
        value->setAlignment(Qt::AlignCenter);
        column->addWidget(value);
        QLabel* text = label(caption, QStringLiteral("color: {secondaryText}; font-size: 13px;"), stat);
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text);
        row->addWidget(stat, 1);
        return value;
    };
    _giftCount = addStat(Glyph::Gift, QColor(0xFFFFD700), QStringLiteral("Подарков"), "giftStat", "giftCountValue");
    _messageCount = addStat(Glyph::Message, QColor(0xFF2196F3), QStringLiteral("Сообщений"), "messageStat",
                            "messageCountValue");
    return holder;
}

// Builds the gifts card: a header with a count badge, a divider, and a stacked body switched by
// refresh.
QWidget* ProfileScreen::buildGiftsCard(QWidget* parent)
{
    QFrame* gifts = card(parent, "giftsCard");
    auto* column = new QVBoxLayout(gifts);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(iconLabel(Glyph::Gift, 22, QColor(0xFFFFD700), gifts));
    header->addWidget(label(QStringLiteral("Подарки"), QStringLiteral("color: {onSurface}; font-size: 17px; font-weight: 600;"), gifts));
    header->addStretch();
    // The badge repeats the gift count shown in the stat card. refresh writes both from the same
    // getter.
    _giftBadge = new QLabel(QStringLiteral("0"), gifts);
    _giftBadge->setObjectName(QStringLiteral("giftCountBadge"));
    ThemeStyles::setStyleSheet(_giftBadge, QStringLiteral("QLabel#giftCountBadge { background: {primary}; color: {onPrimary};"
                                                          " border-radius: 10px; padding: 2px 8px; font-size: 12px; }"));
    header->addWidget(_giftBadge);
    column->addLayout(header);
    // The divider is a QFrame, but the card's rule names giftsCard, so it keeps its own one-pixel
    // background.
    auto* divider = new QFrame(gifts);
    divider->setFixedHeight(1);
    ThemeStyles::setStyleSheet(divider, QStringLiteral("background: {divider};"));
    column->addWidget(divider);

    // The three bodies are added in the GiftsBody order: spinner, chips, empty notice.
    _giftsBody = new QStackedWidget(gifts);
    auto* loadingHolder = new QWidget(_giftsBody);
    auto* loadingColumn = new QVBoxLayout(loadingHolder);
    loadingColumn->addWidget(spinner(loadingHolder, "giftsLoading", 80), 0, Qt::AlignCenter);
    _giftsBody->addWidget(loadingHolder);
    _chips = new GiftChipsView(_giftsBody);
    _giftsBody->addWidget(_chips);
    auto* empty = new QWidget(_giftsBody);
    empty->setObjectName(QStringLiteral("giftsEmpty"));
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setSpacing(6);
    emptyColumn->addWidget(iconLabel(Glyph::Gift, 40, QColor(0xFF9E9E9E), empty), 0, Qt::AlignHCenter);
    QLabel* emptyTitle = label(QStringLiteral("Подарков пока нет"),
                               QStringLiteral("color: {onSurface}; font-size: 15px; font-weight: 600;"), empty);
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyTitle);
    QLabel* emptyText = label(QStringLiteral("Когда кто-то подарит вам подарок,\nон появится здесь"),
                              QStringLiteral("color: {secondaryText}; font-size: 13px;"), empty);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyText);
    _giftsBody->addWidget(empty);
    column->addWidget(_giftsBody);
    return gifts;
}

// Rewrites every widget from the state. It runs after each changed signal, so it must stay cheap
// and must not depend on what was shown before.
void ProfileScreen::refresh()
{
    const ProfileScreenState& s = *_state;
    _pages->setCurrentIndex(s.isLoading() ? LoadingPage : ProfilePage);
    // avatarUrl is dereferenced only when hasAvatar is true. Otherwise an empty string clears the
    // picture.
    _avatar->setPicture(s.hasAvatar() ? *s.avatarUrl() : QString());
    _avatar->setLetter(s.avatarLetter());
    _avatar->setRoleColor(ProfileFormat::roleColor(s.role()));
    _avatar->setBusy(s.isAvatarBusy());
    // A name wider than 440 pixels is cut with an ellipsis at its end, and the tooltip keeps the
    // full text.
    _name->setText(_name->fontMetrics().elidedText(s.displayName(), Qt::ElideRight, _name->maximumWidth()));
    _name->setToolTip(s.displayName());
    _badge->setRole(s.role());
    // tagChipText falls back to "username", so the chip never shows a bare "@".
    _tagChip->setText(QStringLiteral("@") + s.tagChipText());
    // An empty biography counts as none, and the card is hidden.
    _bioCard->setVisible(s.bio() && !s.bio()->isEmpty());
    _bio->setText(s.bio().value_or(QString()));
    _birthDate->setText(ProfileFormat::formatBirthDate(s.birthDate()));
    // An absent or empty phone shows "Не указан" instead of being formatted.
    _phone->setText(s.phone() && !s.phone()->isEmpty() ? ProfileFormat::formatPhoneForDisplay(*s.phone())
                                                       : QStringLiteral("Не указан"));
    _inviteCode->setText(s.inviteCode().value_or(QStringLiteral("Не указан")));
    // The copy button follows whether a code exists at all, even an empty one.
    _copyInvite->setVisible(s.inviteCode().has_value());
    _inviter->setText(s.inviterName().value_or(QStringLiteral("Никто")));
    _giftCount->setText(QString::number(s.giftCount()));
    _messageCount->setText(QString::number(s.messageCount()));
    _giftBadge->setText(QString::number(s.giftCount()));
    _chips->setGifts(s.gifts());
    // Loading wins over everything else. After loading, zero gifts gives the empty notice and any
    // gift gives the chips.
    _giftsBody->setCurrentIndex(s.isGiftsLoading() ? GiftsLoading : s.gifts().isEmpty() ? GiftsEmpty : GiftsList);
}

// Builds the sheet content, waits for the user's choice, then starts the matching state coroutine.
Task<void> ProfileScreen::showAvatarPicker()
{
    // The guard lets the code after the await see whether the screen still exists.
    Guard guard(this);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("avatarSheet"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 28, 24, 24);
    column->setSpacing(20);
    QLabel* title = label(QStringLiteral("Фото профиля"), QStringLiteral("color: {onSurface}; font-size: 18px; font-weight: 600;"),
                          content);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* options = new QHBoxLayout;
    options->addStretch();
    // Each option finishes the sheet with its value string. The value is a string literal, so
    // capturing its pointer outlives the lambda.
    auto addOption = [&](Glyph glyph, const QString& text, const char* name, const char* value, bool destructive) {
        QPushButton* option = pickerOption(glyph, text, name, destructive, content);
        connect(option, &QPushButton::clicked, content, [content, value] {
            // When no sheet encloses the content, the click does nothing.
            if (auto* sheet = BottomSheet::of(content))
                sheet->done(QString::fromLatin1(value));
        });
        options->addWidget(option);
        options->addStretch();
    };
    addOption(Glyph::Photo, QStringLiteral("Галерея"), "galleryOption", "gallery", false);
    addOption(Glyph::Camera, QStringLiteral("Камера"), "cameraOption", "camera", false);
    // The delete option appears only when an avatar exists.
    if (_state->hasAvatar())
        addOption(Glyph::Delete, QStringLiteral("Удалить"), "deleteAvatarOption", "delete", true);
    column->addLayout(options);
    column->addStretch();

    // A named value: GCC 12 destroys a braced temporary inside a co_await twice.
    const BottomSheetOptions sheet{.height = 240};
    const QVariant choice = co_await BottomSheet::show(this, content, sheet);
    // The function stops when the screen is gone or no option's value came back.
    if (!guard || !choice.isValid())
        co_return;
    // Any value other than the three option strings is ignored.
    const QString picked = choice.toString();
    if (picked == QLatin1String("gallery"))
        _state->pickAvatar(plugins::ImageSource::Gallery).detach();
    else if (picked == QLatin1String("camera"))
        _state->pickAvatar(plugins::ImageSource::Camera).detach();
    else if (picked == QLatin1String("delete"))
        _state->deleteAvatar().detach();
}

} // namespace nelvik::app
