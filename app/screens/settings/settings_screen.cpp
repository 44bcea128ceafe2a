/*
 * Builds the settings page: a title bar over a scroll area, with the content column limited to 640
 * px. The column holds an inert account card and three sections of menu entries. Each entry's tap
 * calls into the SettingsScreenState created and owned by the page. The state's changed signal
 * drives refresh(), which renews only the theme entry's subtitle.
 */
#include "screens/settings/settings_screen.h"

#include "screens/settings/about_dialog.h"
#include "screens/settings/settings_rows.h"

#include "toolkit/theme_styles.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace nelvik::app {

using Glyph = LineIcons::Glyph;

namespace {

// The account card: an icon, a title, a line of text and a chevron; it has no action.
QWidget* profileCard(QWidget* parent)
{
    // Built from its own frame and labels rather than SettingsRows, so it is not a menuItem and
    // entry() never finds it.
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("accountCard"));
    ThemeStyles::setStyleSheet(card, QStringLiteral("QFrame#accountCard { background: {card}; border-radius: 16px; }"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 12, 16);
    row->setSpacing(14);
    auto* icon = new QLabel(card);
    icon->setFixedSize(52, 52);
    icon->setAlignment(Qt::AlignCenter);
    // The person icon is drawn in onPrimary on a 52 px circle in primary: a 26 px radius is half
    // the size. Both are redone for each theme given.
    ThemeStyles::follow(icon, [icon](const AppTheme& t) {
        icon->setPixmap(LineIcons::pixmap(Glyph::Person, 28, t.onPrimary, icon->devicePixelRatioF()));
        icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 26px;").arg(t.primary.name()));
    });
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("Аккаунт"), card);
    ThemeStyles::setStyleSheet(title, QStringLiteral("color: {onSurface}; font-size: 17px; font-weight: 600; background: transparent;"));
    auto* text = new QLabel(QStringLiteral("Настройте приложение под себя"), card);
    ThemeStyles::setStyleSheet(text, QStringLiteral("color: {secondaryText}; font-size: 13px; background: transparent;"));
    texts->addWidget(title);
    texts->addWidget(text);
    row->addLayout(texts, 1);
    auto* chevron = new QLabel(card);
    ThemeStyles::follow(chevron, [chevron](const AppTheme& t) {
        chevron->setPixmap(LineIcons::pixmap(Glyph::ChevronRight, 20, t.secondaryText, chevron->devicePixelRatioF()));
    });
    row->addWidget(chevron);
    return card;
}

} // namespace

SettingsScreen::SettingsScreen(QWidget* parent) : QWidget(parent), _state(new SettingsScreenState(this))
{
    setObjectName(QStringLiteral("SettingsScreen"));
    // The page paints its own ground in the theme in force; the scrolled content stays clear
    // (a scroll area fills its widget from a palette that would keep an earlier theme).
    ThemeStyles::setStyleSheet(this, QStringLiteral("QWidget#SettingsScreen { background: {page}; }"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(SettingsRows::topBar(QStringLiteral("Настройки"), nullptr, QString(), nullptr, this));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area and its viewport stay transparent, and so does the content below. The page's
    // themed ground therefore shows through every layer.
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(24, 16, 24, 32);
    auto* holder = new QWidget(content);
    // The column never grows past 640 px on wide windows; the outer row keeps 24 px side margins.
    holder->setMaximumWidth(640);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    centre->addWidget(holder);

    // The handlers capture the state pointer and not the page. The state is the page's child, so
    // it lives as long as the entries that call it.
    SettingsScreenState* s = _state;
    // Makes a tap handler for one sub-settings page. The entry's title is also the argument passed
    // to openSubSettings. The returned task is detached, so the tap does not wait for it.
    auto open = [s](const QString& title) { return [s, title] { s->openSubSettings(title).detach(); }; };
    column->addWidget(profileCard(holder));

    column->addWidget(SettingsRows::sectionHeader(QStringLiteral("ОСНОВНЫЕ"), holder));
    // Kept in a member so refresh() can change this entry's subtitle, which starts as the accent
    // name.
    _themeEntry = SettingsRows::menuItem(Glyph::Palette, open(QStringLiteral("Темы и оформление")), _state->accentName(),
                                         QStringLiteral("Темы и оформление"), holder);
    column->addWidget(SettingsRows::sectionCard(
        {SettingsRows::menuItem(Glyph::Bell, open(QStringLiteral("Уведомления")),
                                QStringLiteral("Звуки, вибрация, оповещения"), QStringLiteral("Уведомления"), holder),
         _themeEntry,
         SettingsRows::menuItem(Glyph::Globe, open(QStringLiteral("Язык")), QStringLiteral("Русский"),
                                QStringLiteral("Язык"), holder)},
        holder));

    column->addWidget(SettingsRows::sectionHeader(QStringLiteral("ПРИВАТНОСТЬ"), holder));
    column->addWidget(SettingsRows::sectionCard(
        {SettingsRows::menuItem(Glyph::Eye, open(QStringLiteral("Конфиденциальность")),
                                QStringLiteral("Онлайн-статус, прочтения, автоскачивание"),
                                QStringLiteral("Конфиденциальность"), holder),
         SettingsRows::menuItem(Glyph::Shield, open(QStringLiteral("Безопасность")),
                                QStringLiteral("Скрытие контента, блокировка"), QStringLiteral("Безопасность"), holder)},
        holder));

    column->addWidget(SettingsRows::sectionHeader(QStringLiteral("ПОДДЕРЖКА"), holder));
    column->addWidget(SettingsRows::sectionCard(
        {SettingsRows::menuItem(Glyph::Help, [s] { s->showHelp(); }, QStringLiteral("Часто задаваемые вопросы"),
                                QStringLiteral("Помощь"), holder),
         SettingsRows::menuItem(Glyph::Document, [s] { s->showAboutDialog(); },
                                QStringLiteral("Версия ") + QString::fromLatin1(AboutDialog::kVersion),
                                QStringLiteral("О приложении"), holder),
         SettingsRows::menuItem(Glyph::Logout, [s] { s->showLogoutDialog().detach(); }, QStringLiteral("Выйти из аккаунта"),
                                QStringLiteral("Выйти"), holder, /*isDestructive=*/true)},
        holder));
    column->addStretch(1);
    scroll->setWidget(content);
    content->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);

    // Every changed() from the state re-reads the accent name. Nothing else on the page is updated
    // by it.
    connect(_state, &SettingsScreenState::changed, this, &SettingsScreen::refresh);
}

QPushButton* SettingsScreen::entry(const QString& title) const
{
    // Searches every menuItem under the page by its title property. It returns the first match, or
    // nullptr when no entry has that title.
    for (QPushButton* button : findChildren<QPushButton*>(QStringLiteral("menuItem")))
        if (button->property("title").toString() == title)
            return button;
    return nullptr;
}

void SettingsScreen::refresh()
{
    // The subtitle of "Темы и оформление" names the accent set in force.
    SettingsRows::setSubtitle(_themeEntry, _state->accentName());
}

} // namespace nelvik::app
