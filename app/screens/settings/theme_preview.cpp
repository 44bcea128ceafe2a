/*
 * Paints a fixed mock conversation with QPainter: a header, a date chip, three bubbles and an
 * input bar. The current accent set colours the header avatar, the own bubble and avatar, the
 * incoming bubbles and the microphone. setAccent stores the set and schedules a repaint, and all
 * geometry is worked out in paintEvent from the widget's width and height. fittedText is static,
 * so its eliding can be checked without painting.
 */
#include "screens/settings/theme_preview.h"

#include "services/theme_service.h"
#include "toolkit/line_icons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace nelvik::app {

using Glyph = LineIcons::Glyph;

namespace {

const QColor kGround(0xFF0D0A0A);
const QColor kBar(0xFF151111);
const QColor kGrey(0xFF9E9E9E);

// Fills a circle and centres a bold letter sized at 45% of the circle's height, e.g. a 36 px
// circle gives int(16.2) = 16 px.
void avatar(QPainter& p, const QRectF& r, const QString& letter, const QColor& fill)
{
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(r);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(int(r.height() * 0.45));
    f.setBold(true);
    p.setFont(f);
    p.drawText(r, Qt::AlignCenter, letter);
}

} // namespace

// Shows the first set of allThemes until setAccent is called.
ThemePreview::ThemePreview(QWidget* parent) : QWidget(parent), _accent(ThemeService::allThemes().first())
{
    setObjectName(QStringLiteral("themePreview"));
    setMinimumHeight(400);
}

void ThemePreview::setAccent(const AccentThemeData& accent)
{
    _accent = accent;
    update();
}

QString ThemePreview::fittedText(const QFontMetricsF& metrics, const QString& text, qreal maxWidth)
{
    // Elided only when it does not fit: eliding to the text's own (rounded) width would cut a
    // text that fits.
    if (metrics.horizontalAdvance(text) <= maxWidth)
        return text;
    return metrics.elidedText(text, Qt::ElideRight, maxWidth);
}

void ThemePreview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Passed to the icon pixmaps so they stay sharp on high-density screens.
    const qreal ratio = devicePixelRatioF();
    // Inset by half a pixel so the antialiased rounded edge stays inside the widget; the clip then
    // rounds every later fill.
    const QRectF all = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath frame;
    frame.addRoundedRect(all, 16, 16);
    p.setClipPath(frame);
    p.fillRect(all, kGround);

    // Header: avatar, title, online dot, call, video and menu icons.
    const QRectF header(0, 0, width(), 60);
    p.fillRect(header, kBar);
    avatar(p, QRectF(14, 12, 36, 36), QStringLiteral("N"), _accent.accentColor);
    QFont font = this->font();
    font.setPixelSize(15);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    // The title width leaves 60 px on the left for the avatar and the rest of the 180 px for the
    // three icons on the right.
    p.drawText(QRectF(60, 12, width() - 180, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Nelvik Messenger"));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF4CAF50));
    p.drawEllipse(QRectF(60, 38, 8, 8));
    font.setPixelSize(12);
    font.setBold(false);
    p.setFont(font);
    p.setPen(kGrey);
    p.drawText(QRectF(73, 32, 80, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("онлайн"));
    // Icons go right to left, 36 px apart: menu at width−34, video at width−70, call at width−106.
    int x = width() - 34;
    for (Glyph glyph : {Glyph::MoreVertical, Glyph::Video, Glyph::Call}) {
        p.drawPixmap(x, 19, LineIcons::pixmap(glyph, 22, Qt::white, ratio));
        x -= 36;
    }

    // The date chip.
    font.setPixelSize(12);
    p.setFont(font);
    const QString today = QStringLiteral("Сегодня");
    // The chip is the text's width plus 12 px padding each side, centred horizontally.
    const int chipWidth = p.fontMetrics().horizontalAdvance(today) + 24;
    const QRectF chip((width() - chipWidth) / 2.0, 72, chipWidth, 24);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 20));
    p.drawRoundedRect(chip, 12, 12);
    p.setPen(kGrey);
    p.drawText(chip, Qt::AlignCenter, today);

    // The bubbles: text, time, whether own.
    struct Bubble {
        QString text, time;
        bool own;
    };
    const Bubble bubbles[] = {{QStringLiteral("Привет! Как дела?"), QStringLiteral("14:30"), false},
                              {QStringLiteral("Отлично! А у тебя?"), QStringLiteral("14:32"), true},
                              {QStringLiteral("Тоже хорошо :)"), QStringLiteral("14:33"), false}};
    qreal y = 108;
    font.setPixelSize(14);
    for (const Bubble& b : bubbles) {
        p.setFont(font);
        const QFontMetricsF metrics(font);
        // Rounded up and capped at kMaxBubbleWidth − 24 = 156, so text plus 12 px padding each
        // side fits the widest bubble.
        const qreal textWidth = std::min<qreal>(kMaxBubbleWidth - 24, std::ceil(metrics.horizontalAdvance(b.text)));
        QFont small = font;
        small.setPixelSize(11);
        const qreal timeWidth = QFontMetricsF(small).horizontalAdvance(b.time);
        // The text on its line, the time below it at the right; never wider than the limit.
        const qreal bubbleWidth = std::min<qreal>(kMaxBubbleWidth, std::max(textWidth, timeWidth) + 24);
        const qreal h = 54;
        // Own bubbles sit beside a 28 px avatar at the right edge, the others beside one at the
        // left, aligned to the bubble's bottom.
        const QRectF circle = b.own ? QRectF(width() - 42, y + h - 28, 28, 28) : QRectF(14, y + h - 28, 28, 28);
        // An 8 px gap separates each bubble from its avatar.
        const QRectF body = b.own ? QRectF(circle.left() - 8 - bubbleWidth, y, bubbleWidth, h)
                                  : QRectF(circle.right() + 8, y, bubbleWidth, h);
        avatar(p, circle, b.own ? QStringLiteral("Y") : QStringLiteral("U"), b.own ? _accent.accentColor : QColor(0xFF424242));
        p.setPen(Qt::NoPen);
        p.setBrush(b.own ? _accent.accentColor : _accent.incomingBubbleColor);
        p.drawRoundedRect(body, 16, 16);
        p.setPen(b.own ? QColor(Qt::white) : _accent.incomingTextColor);
        p.setFont(font);
        p.drawText(QRectF(body.left() + 12, body.top() + 8, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   fittedText(metrics, b.text, textWidth));
        p.setFont(small);
        QColor timeColor = b.own ? QColor(Qt::white) : _accent.incomingTextColor;
        timeColor.setAlphaF(0.7);
        p.setPen(timeColor);
        p.drawText(body.adjusted(0, 0, -12, -7), Qt::AlignRight | Qt::AlignBottom, b.time);
        // Fixed 54 px bubbles with 14 px gaps put the tops at 108, 176 and 244.
        y += h + 14;
    }

    // The input bar: attachment, placeholder, emoji and the microphone in the accent.
    const QRectF bar(0, height() - 64, width(), 64);
    p.fillRect(bar, kBar);
    p.drawPixmap(QPointF(14, bar.top() + 21), LineIcons::pixmap(Glyph::Attach, 22, kGrey, ratio));
    // The field runs from after the attach icon to 64 px short of the right edge, leaving room for
    // the microphone.
    const QRectF field(46, bar.top() + 12, width() - 46 - 64, 40);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF241E1E));
    p.drawRoundedRect(field, 20, 20);
    font.setPixelSize(14);
    p.setFont(font);
    p.setPen(kGrey);
    // 40 px on the right of the field are kept free for the emoji icon.
    p.drawText(field.adjusted(16, 0, -40, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Сообщение..."));
    p.drawPixmap(QPointF(field.right() - 32, field.top() + 9), LineIcons::pixmap(Glyph::Emoji, 22, kGrey, ratio));
    const QRectF mic(width() - 54, bar.top() + 12, 40, 40);
    p.setPen(Qt::NoPen);
    p.setBrush(_accent.accentColor);
    p.drawEllipse(mic);
    p.drawPixmap(QPointF(mic.left() + 9, mic.top() + 9), LineIcons::pixmap(Glyph::Mic, 22, Qt::white, ratio));
}

} // namespace nelvik::app
