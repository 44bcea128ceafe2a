/*
 * Lays out, paints and hit-tests a text message bubble. layout() builds a Layout holding the head,
 * a QTextLayout of the message with underlined link ranges, and the footer position. paint(),
 * hitTest() and steadyTop() read that Layout, so paint() and hitTest() need layout() to have run
 * after any dropLayout(). Links come from _buildRichText(), whose segments are joined into one
 * string so that each link's range indexes that string.
 */
#include "widgets/message_bubble/text_bubble_content.h"

#include "widgets/message_bubble/bubble_footer.h"
#include "widgets/message_bubble/bubble_painting.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>

namespace nelvik::app {

using namespace bubble_painting;

TextBubbleContent::~TextBubbleContent() = default;

QList<RichTextSegment> TextBubbleContent::_buildRichText(const QString& text)
{
    // The white space that ends a link: every character a JavaScript \s matches.
    static const QString space = QStringLiteral(
        "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}");
    static const QRegularExpression links(
        QStringLiteral("(https?://[^%1]+)|(www\\.[^%1]+)|([a-zA-Z0-9-]+\\.[a-zA-Z]{2,}[^%1]*)").arg(space),
        QRegularExpression::CaseInsensitiveOption);
    QList<RichTextSegment> segments;
    qsizetype last = 0;
    auto it = links.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        if (match.capturedStart() > last)
            segments.append({text.mid(last, match.capturedStart() - last), std::nullopt});
        const QString shown = match.captured(0);
        const bool hasScheme = shown.startsWith(QLatin1String("http://")) || shown.startsWith(QLatin1String("https://"));
        segments.append({shown, hasScheme ? shown : QStringLiteral("https://") + shown});
        last = match.capturedEnd();
    }
    if (last < text.size())
        segments.append({text.mid(last), std::nullopt});
    return segments;
}

QSize TextBubbleContent::layout(int maxWidth)
{
    // The message never changes under a content; only what is around its text may (the name
    // that comes and goes with the avatar), so text broken for the same width is kept.
    const std::unique_ptr<Layout> previous = std::move(_layout);
    auto layout = std::make_unique<Layout>();
    Layout& l = *layout;
    const Message& message = _subject.message;
    const int p = kPadding;
    const int innerMax = maxWidth - 2 * p;
    int contentWidth = 0;
    int y = l.head.layout(_subject, p, 0, innerMax, p, true, contentWidth);

    // Reuse hinges only on the inner width; the head and the footer are laid out anew each time.
    if (previous && previous->text && previous->wrapWidth == innerMax) {
        l.text = std::move(previous->text);
        l.textSize = previous->textSize;
        l.linkRanges = previous->linkRanges;
        l.linkTargets = previous->linkTargets;
    } else {
        QString whole;
        QList<QTextLayout::FormatRange> formats;
        for (const auto& segment : _buildRichText(message.content)) {
            if (segment.linkTarget) {
                QTextLayout::FormatRange range;
                // Offsets are QString code units in the joined string, which is what QTextLayout
                // ranges count.
                range.start = int(whole.size());
                range.length = int(segment.text.size());
                // The colour comes at paint time: it follows the ground (see paint()).
                range.format.setFontUnderline(true);
                formats.append(range);
                l.linkRanges.append({range.start, range.length});
                l.linkTargets.append(*segment.linkTarget);
            }
            whole += segment.text;
        }
        l.text = std::make_unique<QTextLayout>(whole, fontOf(16));
        l.text->setFormats(formats);
        const QSizeF size = wrap(*l.text, innerMax);
        // The text is at least one line high, so an empty message still keeps a text row.
        l.textSize = QSize(int(size.width()), std::max(int(size.height()), lineHeightOf(fontOf(16))));
    }
    l.wrapWidth = innerMax;
    l.textPos = QPoint(p, y);
    l.textWidth = l.textSize.width();
    contentWidth = std::max(contentWidth, l.textWidth);
    y += l.textSize.height();

    y += 4;
    const int footerWidth = BubbleFooter::width(_subject);
    contentWidth = std::max(contentWidth, footerWidth);
    // Example: maxWidth 300 and a widest part of 100 give 124; content wider than 276 is capped at
    // 300.
    const int bubbleWidth = std::min(maxWidth, contentWidth + 2 * p);
    // Own messages put the footer against the right padding, others at the left padding.
    l.footerPos = QPoint(_subject.isMine ? bubbleWidth - p - footerWidth : p, y);
    y += BubbleFooter::height() + p;
    if (_subject.isMine) {
        // Right-aligned content column.
        l.head.alignRight(bubbleWidth, p, 0);
        // Text narrower than the inner width moves right by the gap, in line with the
        // right-aligned head.
        l.textPos.setX(bubbleWidth - p - std::min(innerMax, l.textWidth));
    }
    _layout = std::move(layout);
    return {bubbleWidth, y};
}

void TextBubbleContent::paint(QPainter& painter, const QRect& bubble, const BubblePalette& palette) const
{
    const Layout& l = *_layout;
    const bool mine = _subject.isMine;
    const double t = _subject.highlightAmount;
    const BubblePalette::Side& side = palette.side(mine);
    paintGround(painter, bubble, mine, mix(side.ground, side.highlightGround, t), t, palette.highlightFrame);
    painter.save();
    painter.translate(bubble.topLeft());
    l.head.paint(painter, mine, palette, t);
    painter.setPen(mix(side.text, side.highlightText, t));
    // Link colours are rebuilt on each paint from the highlight amount, so they follow the ground
    // as the highlight fades; the underline repeats the layout's own formats.
    QList<QTextLayout::FormatRange> links;
    const QColor link = mix(side.link, side.highlightLink, t);
    for (const auto& [start, length] : l.linkRanges) {
        QTextLayout::FormatRange range;
        range.start = start;
        range.length = length;
        range.format.setForeground(link);
        range.format.setFontUnderline(true);
        links.append(range);
    }
    l.text->draw(&painter, l.textPos, links);
    BubbleFooter::paint(painter, l.footerPos, _subject, palette, t);
    painter.restore();
}

void TextBubbleContent::takeCoveredGround(QRegion& page, const QRect& bubble, const BubblePalette& palette) const
{
    // An opaque ground without a highlight covers all of the bubble but its round corners.
    if (_subject.highlightAmount > 0 || palette.side(_subject.isMine).ground.alpha() != 255)
        return;
    // The two rectangles form a cross that leaves out an r×r square at each corner; a bubble no
    // larger than two radii in either direction covers nothing.
    const int r = kCornerRadius;
    if (bubble.width() <= 2 * r || bubble.height() <= 2 * r)
        return;
    page -= QRect(bubble.x(), bubble.y() + r, bubble.width(), bubble.height() - 2 * r);
    page -= QRect(bubble.x() + r, bubble.y(), bubble.width() - 2 * r, bubble.height());
}

int TextBubbleContent::steadyTop() const
{
    // Everything below the name keeps its place from the name's end; the same few rows more
    // in either case clear the corners.
    return _layout ? _layout->head.belowName() + std::max(0, kCornerRadius - kPadding) : -1;
}

BubbleHit TextBubbleContent::hitTest(QPoint inner) const
{
    using T = BubbleHit::Target;
    if (!_layout)
        return {T::Row, {}};
    const Layout& l = *_layout;
    if (l.head.quoteContains(inner))
        return {T::Quote, {}};
    const QPointF local = inner - l.textPos;
    // Only the line whose vertical span holds the point is checked; a point left of the text or
    // past the line's natural width is never a link.
    for (int i = 0; i < l.text->lineCount(); ++i) {
        const QTextLine line = l.text->lineAt(i);
        if (local.y() < line.y() || local.y() >= line.y() + line.height())
            continue;
        if (local.x() < 0 || local.x() > line.naturalTextWidth())
            break;
        // The character under x is matched against each link range, with the start inclusive and
        // the end exclusive.
        const int cursor = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
        for (int r = 0; r < l.linkRanges.size(); ++r) {
            const auto [start, length] = l.linkRanges.at(r);
            if (cursor >= start && cursor < start + length)
                return {T::Link, l.linkTargets.at(r)};
        }
        break;
    }
    return {T::Row, {}};
}

} // namespace nelvik::app
