/*
 * Builds one routed settings page whose body is chosen by its title, under a top bar whose back
 * and save buttons close the page. Switches and language chips write straight into the member
 * SubSettingsScreenState through captured pointers, so the values live exactly as long as the page
 * widget. save() hands collectValues() to the callback and closes with true; back() closes with an
 * invalid QVariant and never calls the callback.
 */
#include "screens/settings/sub_settings_screen.h"

#include "screens/settings/settings_rows.h"

#include "toolkit/theme_styles.h"
#include "widgets/toast/toast.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace nelvik::app {

using Glyph = LineIcons::Glyph;

SubSettingsScreen::SubSettingsScreen(QString title, SaveCallback onSave, QWidget* parent)
    : RoutePage(parent), _title(std::move(title)), _onSave(std::move(onSave))
{
    setObjectName(QStringLiteral("SubSettingsScreen"));
    setAttribute(Qt::WA_StyledBackground);
    // The object-name selector limits the background to this widget so children do not inherit it;
    // ThemeStyles fills in the {page} placeholder.
    ThemeStyles::setStyleSheet(this, QStringLiteral("QWidget#SubSettingsScreen { background: {page}; }"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    QPushButton* backButton = nullptr;
    QPushButton* saveButton = nullptr;
    // topBar sets backButton and saveButton through the out-pointers, and the two connects below
    // need both to be set.
    outer->addWidget(SettingsRows::topBar(_title, &backButton, QStringLiteral("Сохранить"), &saveButton, this));
    connect(backButton, &QPushButton::clicked, this, &SubSettingsScreen::back);
    connect(saveButton, &QPushButton::clicked, this, &SubSettingsScreen::save);

    auto* scroll = new QScrollArea(this);
    // Resizable so the content takes the viewport's width; no frame and a transparent viewport let
    // the page background show through.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 24);
    column->addWidget(buildContent());
    // The stretch keeps the card at the top when the page is taller than its content.
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
}

void SubSettingsScreen::save()
{
    // A press after the page has closed does nothing, so the callback is not called a second time.
    if (isClosed())
        return;
    // An empty callback is allowed; the page still closes with true.
    if (_onSave)
        _onSave(_state.collectValues());
    closeWith(true);
}

void SubSettingsScreen::back()
{
    closeWith(QVariant());
}

// Exact string matches: "Безопасность" and any other unmatched title both get the security
// section.
QWidget* SubSettingsScreen::buildContent()
{
    if (_title == QStringLiteral("Уведомления"))
        return buildNotificationsSection();
    if (_title == QStringLiteral("Язык"))
        return buildLanguageSection();
    if (_title == QStringLiteral("Конфиденциальность"))
        return buildPrivacySection();
    return buildSecuritySection();
}

QWidget* SubSettingsScreen::buildNotificationsSection()
{
    // The lambdas capture a pointer to the member state; each switch starts from the state's
    // current field, which is its default on a new page.
    SubSettingsScreenState* s = &_state;
    return SettingsRows::sectionCard(
        {SettingsRows::switchTile(Glyph::Bell, [s](bool on) { s->notifications = on; },
                                  QStringLiteral("Входящие сообщения и события"), QStringLiteral("Уведомления"),
                                  s->notifications, this),
         SettingsRows::switchTile(Glyph::VolumeUp, [s](bool on) { s->sound = on; },
                                  QStringLiteral("Воспроизводить звук при сообщениях"), QStringLiteral("Звук"), s->sound,
                                  this),
         SettingsRows::switchTile(Glyph::Vibration, [s](bool on) { s->vibration = on; },
                                  QStringLiteral("Тактильный отклик на действия"), QStringLiteral("Вибрация"),
                                  s->vibration, this)},
        this);
}

QWidget* SubSettingsScreen::buildChoiceTile()
{
    auto* tile = new QWidget(this);
    tile->setObjectName(QStringLiteral("choiceTile"));
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(12);
    auto* head = new QHBoxLayout;
    head->setSpacing(14);
    head->addWidget(SettingsRows::iconTile(Glyph::Globe, false, tile));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("Язык интерфейса"), tile);
    ThemeStyles::setStyleSheet(title, QStringLiteral("color: {onSurface}; font-size: 15px; font-weight: 500;"));
    auto* subtitle = new QLabel(QStringLiteral("Выберите язык приложения"), tile);
    ThemeStyles::setStyleSheet(subtitle, QStringLiteral("color: {secondaryText}; font-size: 13px;"));
    texts->addWidget(title);
    texts->addWidget(subtitle);
    head->addLayout(texts, 1);
    column->addLayout(head);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    // One checkable chip per kLanguages entry, in list order; each lambda captures its language by
    // value.
    for (const QString& language : SubSettingsScreenState::kLanguages) {
        auto* chip = new QPushButton(language, tile);
        chip->setObjectName(QStringLiteral("languageChip"));
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        ThemeStyles::setStyleSheet(chip, QStringLiteral(
            "QPushButton#languageChip { background: transparent; color: {onSurface}; border: 1px solid {divider};"
            " border-radius: 16px; padding: 6px 16px; font-size: 14px; }"
            "QPushButton#languageChip:checked { background: {primary}; color: {onAccent}; border-color: {primary}; }"));
        connect(chip, &QPushButton::clicked, this, [this, language] { selectLanguage(language); });
        chips->addWidget(chip);
        _chips << chip;
    }
    chips->addStretch();
    column->addLayout(chips);
    // Run after all chips exist so the state's language gets its chip checked; otherwise no chip
    // would start checked.
    selectLanguage(_state.language);
    return tile;
}

void SubSettingsScreen::selectLanguage(const QString& language)
{
    // A tap on the selected chip keeps it selected; the interface stays Russian.
    _state.language = language;
    // Checks the chip whose text equals the language and unchecks the rest; a language matching no
    // chip leaves all unchecked.
    for (QPushButton* chip : _chips)
        chip->setChecked(chip->text() == language);
}

QWidget* SubSettingsScreen::buildLanguageSection()
{
    return SettingsRows::sectionCard({buildChoiceTile()}, this);
}

QWidget* SubSettingsScreen::buildPrivacySection()
{
    SubSettingsScreenState* s = &_state;
    return SettingsRows::sectionCard(
        {SettingsRows::switchTile(Glyph::Eye, [s](bool on) { s->showOnline = on; },
                                  QStringLiteral("Другие видят, когда вы в сети"),
                                  QStringLiteral("Показывать онлайн-статус"), s->showOnline, this),
         SettingsRows::switchTile(Glyph::ReadReceipt, [s](bool on) { s->readReceipts = on; },
                                  QStringLiteral("Показывать, что вы прочитали сообщение"),
                                  QStringLiteral("Отчёты о прочтении"), s->readReceipts, this),
         SettingsRows::switchTile(Glyph::Download, [s](bool on) { s->autoDownload = on; },
                                  QStringLiteral("Автоматически скачивать фото и видео"),
                                  QStringLiteral("Автозагрузка медиа"), s->autoDownload, this)},
        this);
}

QWidget* SubSettingsScreen::buildSecuritySection()
{
    SubSettingsScreenState* s = &_state;
    // Both menu items share this one action, which only shows a toast.
    auto inDevelopment = [this] { Toast::info(this, QStringLiteral("В разработке")); };
    return SettingsRows::sectionCard(
        {SettingsRows::switchTile(Glyph::Blur, [s](bool on) { s->blurContent = on; },
                                  QStringLiteral("Размывать предпросмотр в уведомлениях"),
                                  QStringLiteral("Скрывать чувствительный контент"), s->blurContent, this),
         SettingsRows::menuItem(Glyph::Lock, inDevelopment, QStringLiteral("Включить PIN-код или биометрию"),
                                QStringLiteral("Блокировка приложения"), this),
         SettingsRows::menuItem(Glyph::Devices, inDevelopment, QStringLiteral("Управление устройствами"),
                                QStringLiteral("Активные сессии"), this)},
        this);
}

} // namespace nelvik::app
