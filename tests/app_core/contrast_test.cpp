// Every ink the screens paint against the ground it is painted on, in both modes and all
// twelve accent sets: text reaches 4.5:1, icons and large text 3:1. The colours are the roles
// that the widgets read (AppTheme, BubblePalette, the toast kinds), so a change of a role is
// checked here as it is painted. A pair whose colours the product's design fixes may miss;
// each such pair is listed below with its worst ratio, so a change of it is seen too.

#include "screens/chat/chat_palette.h"
#include "services/theme_service.h"
#include "toolkit/app_theme.h"
#include "toolkit/contrast.h"
#include "widgets/message_bubble/bubble_palette.h"
#include "widgets/message_bubble/message_bubble.h"
#include "widgets/toast/toast.h"

#include <QDebug>
#include <QMap>
#include <QTest>

#include <algorithm>
#include <cstdio>

using namespace nelvik::app;
using namespace nelvik::app::contrast;

namespace {

enum class Kind { Text, Icon };

struct Pair {
    QString name;
    QColor ink;
    QColor ground; // opaque: translucent grounds are blended over what lies beneath first
    Kind kind;
    bool fixedByDesign = false; // both colours are the design's own
};

QColor alpha(QColor c, double a)
{
    c.setAlphaF(float(a));
    return c;
}

// The design's colours that may miss, with the worst ratio they reach over all modes and sets.
const QMap<QString, double> kDesignedMisses = {
    // White on the accent: the mint and sky-blue accents are the faintest that keep it.
    {"own bubble: text", 3.01},
    {"own bubble: footer", 3.01},
    {"own bubble: footer details", 3.01},
    {"own bubble: link", 3.01},
    {"own bubble: file name", 3.01},
    {"own bubble: file size", 3.01},
    {"own bubble: voice duration", 3.01},
    {"own bubble: voice details", 3.01},
    {"raised button: label", 3.01},
    {"selected mode and language chip: label", 3.01},
    {"chat row and home header: avatar initial", 3.01},
    {"switch: thumb on", 2.29},
    // The design's link blue on other people's dark bubbles.
    {"other bubble: link", 3.26},
    {"deleted own bubble: text", 3.49},
    {"deleted other bubble: text", 4.25},
    {"input bar: reply hint", 3.64},
    {"menu: destructive label", 3.68},
    {"toast warning: message", 3.79},
    {"toast warning: close mark", 2.37},
    {"toast success: close mark", 2.92},
    // Controls whose ground is the design's: the off thumb on a light card, the inactive
    // pinned marks at 30 %, the microphone's dark circle on the dark bar (its icon reads).
    {"switch: thumb off", 1.88},
    {"pinned banner: inactive mark", 1.34},
    {"microphone: circle on bar", 1.27},
};

QList<Pair> pairsOf(const AppTheme& t, const BubblePalette& b)
{
    QList<Pair> pairs;
    auto add = [&pairs](const QString& name, const QColor& ink, const QColor& ground, Kind kind, bool designed = false) {
        pairs.append({name, ink, ground, kind, designed});
    };
    // Bubbles, both sides. The footer's time and details share a role; a file card lies on
    // its bubble, the highlight's amber on the page.
    for (const bool mine : {true, false}) {
        const BubblePalette::Side& s = b.side(mine);
        const QString side = mine ? QStringLiteral("own bubble: ") : QStringLiteral("other bubble: ");
        add(side + "text", s.text, s.ground, Kind::Text, true);
        add(side + "footer", s.time, s.ground, Kind::Text, mine);
        add(side + "footer details", s.meta, s.ground, Kind::Text, mine);
        add(side + "link", s.link, s.ground, Kind::Text, true);
        add(side + "quote author", s.quoteAuthor, s.quoteGround, Kind::Text);
        add(side + "quote text", s.quoteText, s.quoteGround, Kind::Text);
        add(side + "file name", s.fileName, s.fileCard, Kind::Text, true);
        add(side + "file size", s.fileSize, s.fileCard, Kind::Text, true);
        add(side + "download icon", s.fileIcon, s.fileCard, Kind::Icon, true);
        add(side + "voice play icon", s.voiceInk, s.voiceGround, Kind::Icon, true);
        add(side + "voice duration", s.voiceInk, s.voiceGround, Kind::Text, true);
        add(side + "voice waveform", s.voiceWave, s.voiceGround, Kind::Icon, true);
        add(side + "voice details", s.voiceMeta, s.voiceGround, Kind::Text, true);
        add(QStringLiteral("deleted ") + side + "text", s.deletedInk, s.deletedGround, Kind::Text, true);
        add(QStringLiteral("highlighted ") + side + "text", s.highlightText, s.highlightGround, Kind::Text);
        add(QStringLiteral("highlighted ") + side + "footer", s.highlightMeta, s.highlightGround, Kind::Text);
        add(QStringLiteral("highlighted ") + side + "link", s.highlightLink, s.highlightGround, Kind::Text);
    }
    add("other bubble: group author name", b.authorName, b.other.ground, Kind::Text);
    add("sticker: footer on the page", b.pageMeta, b.page, Kind::Text);
    add("bubble avatar: initial", b.avatarInk, b.avatarGround, Kind::Text, true);
    add("photo: broken picture icon", b.brokenPicture, b.pictureGround, Kind::Icon, true);
    add("photo: loading ring", b.pictureRing, b.pictureGround, Kind::Icon, true);

    // Pages, bars and the conversation around the bubbles.
    add("page: text", t.onBackground, t.pageBackground, Kind::Text);
    add("page: secondary text", t.secondaryText, t.pageBackground, Kind::Text);
    const QColor dateChip = over(alpha(t.onSurface, 20 / 255.0), t.pageBackground);
    add("date separator", t.secondaryText, dateChip, Kind::Text);
    add("list spinner", chat_palette::kAccentBlue, t.pageBackground, Kind::Icon);
    add("top bar: title", t.appBarForeground, t.appBarBackground, Kind::Text);
    add("top bar: text button", t.textButtonForeground, t.appBarBackground, Kind::Text);
    add("header: name", t.onSurface, t.bar, Kind::Text);
    add("header: presence", t.secondaryText, t.bar, Kind::Text);
    add("header: icons", t.onSurface, t.bar, Kind::Icon);
    add("pinned banner: title", t.pinnedTitle, t.bar, Kind::Text);
    add("pinned banner: preview", t.onSurface, t.bar, Kind::Text);
    add("pinned banner: mark", t.pinnedMark, t.bar, Kind::Icon);
    add("pinned banner: inactive mark", alpha(t.pinnedMark, 0.3), t.bar, Kind::Icon, true);
    add("pinned banner: buttons", t.barIcon, t.bar, Kind::Icon);
    add("input bar: typed text", t.onSurface, t.fieldVariant, Kind::Text);
    add("input bar: hint", t.secondaryText, t.fieldVariant, Kind::Text);
    add("input bar: reply hint", chat_palette::kAccentBlue, t.fieldVariant, Kind::Text, true);
    add("input bar: open panel's keyboard icon", chat_palette::kAccentBlue, t.bar, Kind::Icon, true);
    add("input bar: icons", t.secondaryText, t.bar, Kind::Icon);
    add("input bar: send icon", t.pageBackground, t.onSurface, Kind::Icon);
    add("microphone: icon", chat_palette::kRecorderIdleInk, chat_palette::kRecorderIdleGround, Kind::Icon, true);
    add("microphone: circle on bar", chat_palette::kRecorderIdleGround, t.bar, Kind::Icon, true);
    add("microphone: recording icon", Qt::white, chat_palette::kRed, Kind::Icon, true);
    const QColor emptyTile = over(alpha(t.onSurface, 18 / 255.0), t.pageBackground);
    add("empty conversation: title", t.onSurface, t.pageBackground, Kind::Text);
    add("empty conversation: invitation", t.secondaryText, t.pageBackground, Kind::Text);
    add("empty conversation: GIF failure text", t.secondaryText, emptyTile, Kind::Text);
    add("empty conversation: GIF failure icon", t.secondaryText, emptyTile, Kind::Icon);
    add("empty conversation: tap hint icon", t.secondaryText, t.pageBackground, Kind::Icon);

    // Menus, dialogs, sheets.
    add("menu: label", t.onSurface, t.menu, Kind::Text);
    add("menu: destructive label", MessageBubble::kDestructiveRed, t.menu, Kind::Text, true);
    add("dialog: title", t.onSurface, t.dialog, Kind::Text);
    add("dialog: body", t.mutedText, t.dialog, Kind::Text);
    add("dialog: text button", t.textButtonForeground, t.dialog, Kind::Text);
    add("sheet: label", t.onSurface, t.sheet, Kind::Text);
    add("raised button: label", t.raisedButtonForeground, t.raisedButtonBackground, Kind::Text, true);
    add("selected mode and language chip: label", AppTheme::onAccent(t.primary), t.primary, Kind::Text, true);
    for (const auto& [where, ground] : {std::pair{"top bar", t.appBarBackground}, std::pair{"card", t.card},
                                        std::pair{"page", t.pageBackground}, std::pair{"dialog", t.dialog}})
        add(QStringLiteral("accent text on the ") + where, t.accentText, ground, Kind::Text);
    add("field: text", t.onSurface, t.fieldFill, Kind::Text);

    // Chat list rows, plain and selected.
    const QColor selected = over(alpha(t.onBackground, t.isDark ? 0.08 : 0.06), t.pageBackground);
    add("chat row: name", alpha(t.onBackground, 0.85), t.pageBackground, Kind::Text);
    add("chat row: preview and time", t.secondaryText, t.pageBackground, Kind::Text);
    add("selected chat row: name", t.onBackground, selected, Kind::Text);
    add("selected chat row: preview", t.secondaryText, selected, Kind::Text);
    add("chat row and home header: avatar initial", AppTheme::onAccent(t.primary), t.primary, Kind::Text, true);

    // Settings rows and switches.
    add("settings row: title", t.onSurface, t.card, Kind::Text);
    add("settings row: subtitle", t.secondaryText, t.card, Kind::Text);
    add("switch: thumb on", t.switchThumbOn, t.card, Kind::Icon, true);
    add("switch: thumb off", t.switchThumbOff, t.card, Kind::Icon, true);

    // Toasts: white on the kind's colour, the close mark on its faint circle.
    const std::pair<const char*, QColor> kinds[] = {{"success", Toast::kSuccessColor},
                                                    {"error", Toast::kErrorColor},
                                                    {"warning", Toast::kWarningColor},
                                                    {"info", Toast::kInfoColor}};
    for (const auto& [kind, color] : kinds) {
        const QString name = QStringLiteral("toast ") + kind;
        add(name + ": message", Qt::white, color, Kind::Text, true);
        add(name + ": icon", Qt::white, color, Kind::Icon, true);
        add(name + ": close mark", QColor(255, 255, 255, 179), over(alpha(Qt::white, 0.1), color), Kind::Icon, true);
    }
    return pairs;
}

} // namespace

class ContrastTest : public QObject {
    Q_OBJECT
private slots:
    void overAndRatioFollowTheFormula_data();
    void overAndRatioFollowTheFormula();
    void aMendedInkReaches();
    void everyPaintedPairReads();
};

void ContrastTest::overAndRatioFollowTheFormula_data()
{
    QTest::addColumn<QColor>("ink");
    QTest::addColumn<QColor>("ground");
    QTest::addColumn<double>("expected");
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("same colour") << QColor(0xFF2D9B6E) << QColor(0xFF2D9B6E) << 1.0;
    QTest::newRow("white on the first accent") << QColor(Qt::white) << QColor(0xFFE85D3A) << 3.47;
    QTest::newRow("half white is blended first") << QColor(255, 255, 255, 128) << QColor(Qt::black) << 5.32;
}

void ContrastTest::overAndRatioFollowTheFormula()
{
    QFETCH(QColor, ink);
    QFETCH(QColor, ground);
    QFETCH(double, expected);
    QVERIFY2(std::abs(ratio(ink, ground) - expected) < 0.02, qPrintable(QString::number(ratio(ink, ground))));
    QCOMPARE(ratio(ink, ground), ratio(ground, over(ink, ground)));
}

void ContrastTest::aMendedInkReaches()
{
    // Amber on white: mended towards black; white on the gold accent as well; a readable ink stays.
    for (const auto& [ink, ground] : {std::pair{QColor(0xFFFFD740), QColor(Qt::white)},
                                      std::pair{QColor(Qt::white), QColor(0xFFD4A02B)},
                                      std::pair{QColor(0xFF1A73E8), QColor(0xFF2B7DB8)}}) {
        const QColor mended = readable(ink, ground, kText);
        QVERIFY2(ratio(mended, ground) >= kText, qPrintable(mended.name()));
    }
    QCOMPARE(readable(QColor(Qt::white), QColor(Qt::black), kText), QColor(Qt::white));
    // The faint form keeps the design's opacity where it reads, and grows only as needed.
    QVERIFY(std::abs(faintest(QColor(Qt::white), 0.5, QColor(Qt::black), kText).alphaF() - 0.5) < 0.01);
    const QColor grown = faintest(QColor(Qt::white), 0.5, QColor(0xFF7C5CBF), kText);
    QVERIFY(grown.alphaF() > 0.5f && ratio(grown, QColor(0xFF7C5CBF)) >= kText);
}

void ContrastTest::everyPaintedPairReads()
{
    int count = 0;
    int designedMisses = 0;
    double worstText = 21, worstIcon = 21;
    QMap<QString, double> worstMissOf;
    QStringList failures;
    for (const bool light : {true, false}) {
        for (const auto& accent : ThemeService::allThemes()) {
            const AppTheme theme = light ? AppTheme::light(accent) : AppTheme::dark(accent);
            const BubblePalette bubbles = BubblePalette::of(accent, theme);
            for (const Pair& pair : pairsOf(theme, bubbles)) {
                QVERIFY2(pair.ink.isValid() && pair.ground.isValid(), qPrintable(pair.name));
                QCOMPARE(pair.ground.alpha(), 255);
                ++count;
                const double r = ratio(pair.ink, pair.ground);
                const double minimum = pair.kind == Kind::Text ? kText : kIcon;
                (pair.kind == Kind::Text ? worstText : worstIcon) = std::min(pair.kind == Kind::Text ? worstText : worstIcon, r);
                if (r >= minimum)
                    continue;
                const QString where = QStringLiteral("%1 (%2, %3): %4:1")
                                          .arg(pair.name, light ? "light" : "dark", accent.name)
                                          .arg(r, 0, 'f', 2);
                if (!pair.fixedByDesign || !kDesignedMisses.contains(pair.name)) {
                    failures << where;
                    continue;
                }
                ++designedMisses;
                worstMissOf[pair.name] = std::min(worstMissOf.value(pair.name, 21.0), r);
            }
        }
    }
    for (const QString& failure : failures)
        qWarning().noquote() << "below its minimum:" << failure;
    QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("%1 pairs do not read").arg(failures.size())));
    // Each listed pair still misses, by the ratio listed: a change of its colours shows here.
    for (auto it = kDesignedMisses.cbegin(); it != kDesignedMisses.cend(); ++it) {
        QVERIFY2(worstMissOf.contains(it.key()), qPrintable(it.key() + " now reads: take it off the list"));
        QVERIFY2(std::abs(worstMissOf.value(it.key()) - it.value()) < 0.01,
                 qPrintable(QStringLiteral("%1 reaches %2:1").arg(it.key()).arg(worstMissOf.value(it.key()), 0, 'f', 2)));
    }
    std::printf("contrast: %d pairs, worst text %.2f:1, worst icon %.2f:1, %d pairs fixed by a Part\n", count, worstText,
                worstIcon, designedMisses);
    std::fflush(stdout);
}

QTEST_GUILESS_MAIN(ContrastTest)
#include "contrast_test.moc"
