/*
 * Builds the light and dark themes as plain values. light() and dark() each run common() for the
 * accent-driven roles, set their own grounds and inks, and finish with pinnedBannerInks(), which
 * derives colours from grounds already set, so it has to stay last. palette() and styleSheet()
 * then turn a finished theme into Qt's palette and a style sheet, and fill() substitutes {role}
 * placeholders in the screens' own sheets. Every colour reaches CSS through css().
 */
#include "toolkit/app_theme.h"

#include "toolkit/contrast.h"

#include <utility>

namespace nelvik::app {

namespace {
// Works on a copy, so the caller's colour keeps its alpha; 0.35 gives an 8-bit alpha of about 89.
QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(alpha);
    return c;
}

// Alpha goes out as its 8-bit value (0..255), which is how Qt style sheets read rgba().
QString css(const QColor& c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Roles that follow only from the accent and are shared by both modes. Raised-button labels go
// through onAccent(), so a light accent gets a darker label, while onPrimary and onSecondary stay
// white.
void common(AppTheme& t, const AccentThemeData& accent)
{
    t.primary = t.secondary = accent.accentColor;
    t.onPrimary = t.onSecondary = Qt::white;
    t.raisedButtonBackground = accent.accentColor;
    t.raisedButtonForeground = AppTheme::onAccent(accent.accentColor);
    t.switchThumbOn = accent.accentColor;
    t.switchThumbOff = QColor(0xFFBDBDBD);
    t.switchTrackOn = withAlpha(accent.accentColor, 0.35);
    t.switchTrackOff = withAlpha(QColor(0xFF9E9E9E), 0.20);
}

// Reads bar, onSurface and the four grounds below, so light() and dark() call it after setting
// them. The amber is mended against the bar at 3:1 for marks and at 4.5:1 for the title, and comes
// back unchanged where it already reads.
void pinnedBannerInks(AppTheme& t)
{
    const QColor amber(0xFFFFD740);
    t.pinnedMark = contrast::readable(amber, t.bar, contrast::kIcon);
    t.pinnedTitle = contrast::readable(amber, t.bar, contrast::kText);
    // Icon buttons use the surface ink at 70% alpha, blended over whatever bar they sit on.
    t.barIcon = withAlpha(t.onSurface, 0.7);
    // Read on every ground it is written on; the lightest (or darkest) of them decides.
    t.accentText = t.primary;
    // Each pass starts from the colour the previous ground left and returns it untouched where it
    // already reads, so a ground changes the accent only when it is too close to it.
    for (const QColor& ground : {t.appBarBackground, t.card, t.pageBackground, t.dialog})
        t.accentText = contrast::readable(t.accentText, ground, contrast::kText);
}
} // namespace

AppTheme AppTheme::light(const AccentThemeData& accent)
{
    AppTheme t;
    t.isDark = false;
    common(t, accent);
    // Translucent black, so it takes a little of each ground; contrast::ratio() judges it blended
    // the same way.
    const QColor ink(0xDD000000);
    t.error = QColor(0xFFB00020);
    t.onError = Qt::white;
    t.surface = Qt::white;
    t.onSurface = ink;
    t.background = QColor(0xFFF5F5F5);
    t.onBackground = ink;
    t.pageBackground = QColor(0xFFF5F5F5);
    t.appBarBackground = Qt::white;
    t.appBarForeground = ink;
    t.textButtonForeground = ink;
    t.fieldFill = Qt::white;
    t.card = Qt::white;
    t.bar = Qt::white;
    t.fieldVariant = QColor(0xFFEEEEEE);
    // 0xFF757575 reads below 4.5:1 on the light grounds; this grey reaches it on all of them.
    t.secondaryText = QColor(0xFF616161);
    t.mutedText = QColor(0xFF616161);
    // Translucent black, so lines and hovered rows darken whatever ground they lie on; dark() uses
    // translucent white the same way.
    t.divider = QColor(0, 0, 0, 20);
    t.hover = QColor(0, 0, 0, 13);
    t.dialog = Qt::white;
    t.sheet = Qt::white;
    t.menu = Qt::white;
    pinnedBannerInks(t);
    return t;
}

// Sets the same roles as light(); cards, fields, sheets and menus share one grey above the page,
// and dialogs sit lighter still.
AppTheme AppTheme::dark(const AccentThemeData& accent)
{
    AppTheme t;
    t.isDark = true;
    common(t, accent);
    t.error = QColor(0xFFCF6679);
    t.onError = Qt::black;
    t.surface = QColor(0xFF0D0A0A);
    t.onSurface = Qt::white;
    t.background = QColor(0xFF0D0A0A);
    t.onBackground = Qt::white;
    t.pageBackground = QColor(0xFF0D0A0A);
    t.appBarBackground = QColor(0xFF0D0A0A);
    t.appBarForeground = Qt::white;
    t.textButtonForeground = Qt::white;
    t.fieldFill = QColor(0xFF1A1A1A);
    t.card = QColor(0xFF1A1A1A);
    t.bar = QColor(0xFF151111);
    t.fieldVariant = QColor(0xFF241E1E);
    t.secondaryText = QColor(0xFF9E9E9E);
    t.mutedText = QColor(0xFFBDBDBD);
    t.divider = QColor(255, 255, 255, 20);
    t.hover = QColor(255, 255, 255, 13);
    t.dialog = QColor(0xFF2A2A2A);
    t.sheet = QColor(0xFF1A1A1A);
    t.menu = QColor(0xFF1A1A1A);
    pinnedBannerInks(t);
    return t;
}

// White is kept down to 3:1, so an accent on which white reaches 3.2:1 still gets white labels;
// below 3:1 white is mixed towards black until it reaches 4.5:1.
QColor AppTheme::onAccent(const QColor& accent)
{
    // White, as long as it can be read there: the golden and lime accents are too light for
    // it, and their labels are dark instead.
    return contrast::keptOrMended(Qt::white, accent, contrast::kText);
}

QPalette AppTheme::palette() const
{
    QPalette p;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, pageBackground);
        p.setColor(group, QPalette::WindowText, onBackground);
        p.setColor(group, QPalette::Base, fieldFill);
        p.setColor(group, QPalette::AlternateBase, surface);
        p.setColor(group, QPalette::Text, onSurface);
        p.setColor(group, QPalette::Button, surface);
        p.setColor(group, QPalette::ButtonText, textButtonForeground);
        p.setColor(group, QPalette::Highlight, primary);
        p.setColor(group, QPalette::HighlightedText, onPrimary);
        p.setColor(group, QPalette::Link, primary);
        p.setColor(group, QPalette::ToolTipBase, surface);
        p.setColor(group, QPalette::ToolTipText, onSurface);
        p.setColor(group, QPalette::PlaceholderText, withAlpha(onSurface, 0.5));
    }
    // These come after the loop because the loop sets the Disabled group too and would overwrite
    // them.
    p.setColor(QPalette::Disabled, QPalette::Text, withAlpha(onSurface, 0.38));
    p.setColor(QPalette::Disabled, QPalette::WindowText, withAlpha(onBackground, 0.38));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, withAlpha(textButtonForeground, 0.38));
    return p;
}

QString AppTheme::fill(QString text) const
{
    // Placeholder names are not always the field names: {page}, {field}, {textButton} and
    // {onAccent} stand for pageBackground, fieldFill, textButtonForeground and
    // raisedButtonForeground.
    const std::pair<const char*, const QColor*> roles[] = {
        {"{primary}", &primary},       {"{onPrimary}", &onPrimary},
        {"{error}", &error},           {"{onError}", &onError},
        {"{surface}", &surface},       {"{onSurface}", &onSurface},
        {"{background}", &background}, {"{onBackground}", &onBackground},
        {"{page}", &pageBackground},   {"{field}", &fieldFill},
        {"{card}", &card},             {"{bar}", &bar},
        {"{fieldVariant}", &fieldVariant}, {"{secondaryText}", &secondaryText},
        {"{mutedText}", &mutedText},   {"{divider}", &divider},
        {"{hover}", &hover},           {"{dialog}", &dialog},
        {"{sheet}", &sheet},           {"{menu}", &menu},
        {"{textButton}", &textButtonForeground}, {"{accentText}", &accentText},
        {"{onAccent}", &raisedButtonForeground},
    };
    // Text without a brace cannot hold a placeholder and comes back as passed.
    if (!text.contains(QLatin1Char('{')))
        return text;
    // Placeholders carry their braces, so {surface} never matches inside {onSurface}; each is
    // replaced at every occurrence.
    for (const auto& [name, color] : roles)
        text.replace(QLatin1String(name), css(*color));
    return text;
}

QString AppTheme::styleSheet() const
{
    // Widgets opt in by class or object name; screens add their own rules on top.
    QString s;
    s += QStringLiteral("QWidget#appPage { background: %1; }\n").arg(css(pageBackground));
    // The two-colour arg() fills %1 and %2, and the later arg(int) takes %3, the lowest marker
    // left; %2 appears twice, so the title and the tool buttons share appBarForeground.
    s += QStringLiteral("QWidget#appBar { background: %1; }\n"
                        "QWidget#appBar QLabel#appBarTitle { color: %2; font-size: %3px; font-weight: 600; }\n"
                        "QWidget#appBar QToolButton { color: %2; background: transparent; border: none; }\n")
             .arg(css(appBarBackground), css(appBarForeground))
             .arg(appBarTitleSize);
    s += QStringLiteral("QPushButton[flat=\"true\"] { color: %1; background: transparent; border: none; }\n")
             .arg(css(textButtonForeground));
    // Markers fill in order: %1 and %2 the colours, %3 the radius, and %4 the disabled ground,
    // which is the raised background at 38% alpha (about 97 of 255).
    s += QStringLiteral("QPushButton:!flat { background: %1; color: %2; border: none; border-radius: %3px;"
                        " padding: 10px 20px; }\n"
                        "QPushButton:!flat:disabled { background: %4; }\n")
             .arg(css(raisedButtonBackground), css(raisedButtonForeground))
             .arg(buttonRadius)
             .arg(css(withAlpha(raisedButtonBackground, 0.38)));
    s += QStringLiteral("QLineEdit, QTextEdit, QPlainTextEdit { background: %1; color: %2; border: none;"
                        " border-radius: %3px; padding: %4px; selection-background-color: %5; }\n")
             .arg(css(fieldFill), css(onSurface))
             .arg(fieldRadius)
             .arg(fieldPadding)
             .arg(css(primary));
    // Password fields mask every character with "•" (U+2022), not the style's own dot.
    s += QStringLiteral("QLineEdit { lineedit-password-character: 8226; }\n");
    return s;
}

} // namespace nelvik::app
