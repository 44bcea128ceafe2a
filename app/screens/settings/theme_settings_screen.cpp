/*
 * A routed page on which a mode and an accent set are picked and shown in a preview before saving.
 * Taps on segments and chips only change ThemeSettingsScreenState and call refresh(), which
 * restyles every segment and chip and recolours the preview from that state. Nothing leaves the
 * page until save() calls the state's save and closes with true, while back() closes with an
 * invalid QVariant. refresh also runs on every app theme change, so styles built from the theme's
 * colours follow it.
 */
#include "screens/settings/theme_settings_screen.h"

#include "screens/settings/settings_rows.h"
#include "screens/settings/theme_preview.h"

#include "toolkit/line_icons.h"
#include "toolkit/theme_styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace nelvik::app {

using Glyph = LineIcons::Glyph;

namespace {

// A section heading whose colour placeholder ThemeStyles resolves from the current theme.
QLabel* caption(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QStringLiteral("sectionCaption"));
    ThemeStyles::setStyleSheet(l, QStringLiteral("color: {secondaryText}; font-size: 14px; font-weight: 600;"));
    return l;
}

// The icon of an accent chip: a disc in the accent with a dot of the incoming bubble colour.
QIcon accentDisc(const AccentThemeData& accent)
{
    // Drawn at 40 px and shown at the 20 px icon size; the 14 px dot at 13,13 is centred because
    // 13 + 7 = 20.
    QPixmap pixmap(QSize(40, 40));
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(accent.accentColor);
    p.drawEllipse(QRectF(0, 0, 40, 40));
    p.setBrush(accent.incomingBubbleColor);
    p.drawEllipse(QRectF(13, 13, 14, 14));
    // Painting must end before the pixmap is wrapped in the icon.
    p.end();
    return QIcon(pixmap);
}

} // namespace

ThemeSettingsScreen::ThemeSettingsScreen(QWidget* parent) : RoutePage(parent)
{
    setObjectName(QStringLiteral("ThemeSettingsScreen"));
    setAttribute(Qt::WA_StyledBackground);
    ThemeStyles::setStyleSheet(this, QStringLiteral("QWidget#ThemeSettingsScreen { background: {page}; }"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    QPushButton* backButton = nullptr;
    QPushButton* saveButton = nullptr;
    outer->addWidget(SettingsRows::topBar(QStringLiteral("Темы и оформление"), &backButton, QStringLiteral("Сохранить"),
                                          &saveButton, this));
    connect(backButton, &QPushButton::clicked, this, &ThemeSettingsScreen::back);
    connect(saveButton, &QPushButton::clicked, this, &ThemeSettingsScreen::save);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 28);
    column->setSpacing(12);
    column->addWidget(caption(QStringLiteral("Режим оформления"), content));
    column->addWidget(buildModeSelector());
    column->addSpacing(8);
    column->addWidget(caption(QStringLiteral("Акцентный цвет"), content));
    column->addWidget(buildAccentRow());
    column->addSpacing(8);
    column->addWidget(caption(QStringLiteral("Предпросмотр"), content));
    // Created before the follow call below, since refresh ends by setting the preview's accent.
    _preview = new ThemePreview(content);
    _preview->setMaximumWidth(520);
    column->addWidget(_preview);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    // refresh re-reads ThemeStyles::current() each time, so the literal colour names written into
    // segment and chip styles match the new theme.
    ThemeStyles::follow(this, [this](const AppTheme&) { refresh(); });
}

QWidget* ThemeSettingsScreen::buildModeSelector()
{
    auto* holder = new QFrame(this);
    holder->setObjectName(QStringLiteral("modeSelector"));
    ThemeStyles::setStyleSheet(holder, QStringLiteral("QFrame#modeSelector { background: {card}; border-radius: 14px; }"));
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);
    // Indexed by a mode's position, so modes() can hold no more than these three entries.
    const Glyph glyphs[] = {Glyph::Moon, Glyph::Sun, Glyph::AutoMode};
    for (int i = 0; i < ThemeSettingsScreenState::modes().size(); ++i) {
        const QString mode = ThemeSettingsScreenState::modes().at(i);
        auto* segment = new QPushButton(mode, holder);
        segment->setObjectName(QStringLiteral("modeSegment"));
        // Kept as an int property because refresh redraws the icon in a new colour and must know
        // which glyph it shows.
        segment->setProperty("glyph", int(glyphs[i]));
        segment->setCheckable(true);
        segment->setCursor(Qt::PointingHandCursor);
        segment->setMinimumHeight(44);
        segment->setIconSize(QSize(18, 18));
        // The segment's text equals the captured mode, which is how refresh finds the selected
        // segment.
        connect(segment, &QPushButton::clicked, this, [this, mode] { selectMode(mode); });
        row->addWidget(segment, 1);
        _segments << segment;
    }
    return holder;
}

QWidget* ThemeSettingsScreen::buildAccentRow()
{
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("accentRow"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedHeight(64);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* strip = new QWidget(scroll);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(8);
    for (const AccentThemeData& accent : ThemeSettingsScreenState::accents()) {
        auto* chip = new QPushButton(accent.name, strip);
        chip->setObjectName(QStringLiteral("accentChip"));
        // The name is stored apart from the text because refresh appends a check mark to the
        // selected chip's text.
        chip->setProperty("accent", accent.name);
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setIcon(accentDisc(accent));
        chip->setIconSize(QSize(20, 20));
        chip->setMinimumHeight(44);
        const QString name = accent.name;
        connect(chip, &QPushButton::clicked, this, [this, name] { selectAccent(name); });
        row->addWidget(chip);
        _chips << chip;
    }
    row->addStretch();
    scroll->setWidget(strip);
    return scroll;
}

void ThemeSettingsScreen::refresh()
{
    const AppTheme& theme = ThemeStyles::current();
    const AccentThemeData& current = _state.currentAccent();
    for (QPushButton* segment : _segments) {
        // Matched by text, so a segment's label must equal its mode string.
        const bool on = segment->text() == _state.selectedTheme;
        segment->setChecked(on);
        // The selected segment uses the contrast colour for the accent so text and icon stay
        // readable on the accent fill.
        const QColor ink = on ? AppTheme::onAccent(current.accentColor) : theme.secondaryText;
        segment->setIcon(LineIcons::icon(Glyph(segment->property("glyph").toInt()), ink));
        segment->setStyleSheet(
            on ? QStringLiteral("QPushButton { background: %1; color: %2; font-weight: 700; border: none;"
                                " border-radius: 10px; font-size: 14px; }")
                     .arg(current.accentColor.name(), ink.name())
               : QStringLiteral("QPushButton { background: transparent; color: %1; border: none; border-radius: 10px;"
                                " font-size: 14px; }")
                     .arg(theme.secondaryText.name()));
    }
    for (QPushButton* chip : _chips) {
        const bool on = chip->property("accent").toString() == _state.selectedAccent;
        chip->setChecked(on);
        const AccentThemeData* accent = nullptr;
        // Looks up the chip's set by name; if names repeat, the last match wins.
        for (const AccentThemeData& a : ThemeSettingsScreenState::accents())
            if (a.name == chip->property("accent").toString())
                accent = &a;
        QColor faint = accent->accentColor;
        // The selected chip's ground is the accent at 15% alpha, and HexArgb below keeps that
        // alpha in the stylesheet.
        faint.setAlphaF(0.15);
        // The selected chip: faint ground, 2 px border in its accent, bold text and a check mark.
        chip->setText(on ? accent->name + QStringLiteral("  ✓") : accent->name);
        chip->setStyleSheet(
            on ? QStringLiteral("QPushButton { background: %1; border: 2px solid %2; border-radius: 22px; color: %3;"
                                " font-weight: 700; padding: 0 14px; font-size: 14px; }")
                     .arg(faint.name(QColor::HexArgb), accent->accentColor.name(),
                          theme.isDark ? QStringLiteral("white") : theme.onSurface.name(QColor::HexArgb))
               : QStringLiteral("QPushButton { background: transparent; border: 1px solid %1; border-radius: 22px;"
                                " color: %2; padding: 0 14px; font-size: 14px; }")
                     .arg(theme.divider.name(QColor::HexArgb), theme.secondaryText.name()));
    }
    // The preview shows the selected accent before it is saved.
    _preview->setAccent(current);
}

void ThemeSettingsScreen::selectMode(const QString& mode)
{
    _state.selectedTheme = mode;
    refresh();
}

void ThemeSettingsScreen::selectAccent(const QString& name)
{
    _state.selectedAccent = name;
    refresh();
}

void ThemeSettingsScreen::save()
{
    // A press after the page has closed does nothing, so the choices are not handed over twice.
    if (isClosed())
        return;
    // Saved before closeWith(true), so the code awaiting the page resumes only after the choices
    // are handed over.
    _state.save(this);
    closeWith(true);
}

void ThemeSettingsScreen::back()
{
    closeWith(QVariant());
}

} // namespace nelvik::app
