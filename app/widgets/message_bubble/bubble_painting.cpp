#include "widgets/message_bubble/bubble_painting.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QStaticText>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace nelvik::app::bubble_painting {

QFont fontOf(int pixelSize, int weight, bool italic)
{
    // A font made anew finds its face again on its first use, and a bubble's layout and paint
    // ask for the same few fonts many times over: the ones kept here find it once. A change of
    // the application's font makes them again.
    static QFont madeFrom;
    static QHash<int, QFont> made;
    const QFont application = QGuiApplication::font();
    if (!(application == madeFrom)) {
        made.clear();
        madeFrom = application;
    }
    const int key = (pixelSize << 12) | (weight << 1) | (italic ? 1 : 0);
    if (const auto found = made.constFind(key); found != made.cend())
        return *found;
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    font.setItalic(italic);
    made.insert(key, font);
    return font;
}

namespace {

// A short text in one font.
struct AdvanceKey {
    QString text;
    QString family;
    int pixelSize;
    qreal pointSize;
    int weight;
    bool italic;
    bool operator==(const AdvanceKey&) const = default;
};

size_t qHash(const AdvanceKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.family, key.pixelSize, key.pointSize, key.weight, key.italic);
}

} // namespace

int advanceOf(const QString& text, const QFont& font)
{
    // A new arrival shapes its time and its author's name for its layout; the row before it
    // shaped the same ones a moment ago.
    static QHash<AdvanceKey, int> advances;
    constexpr qsizetype kMaxRemembered = 4096;
    AdvanceKey key{text, font.family(), font.pixelSize(), font.pointSizeF(), font.weight(), font.italic()};
    if (const auto found = advances.constFind(key); found != advances.cend())
        return *found;
    if (advances.size() >= kMaxRemembered)
        advances.clear();
    const int advance = QFontMetrics(font).horizontalAdvance(text);
    advances.insert(std::move(key), advance);
    return advance;
}

int lineHeightOf(const QFont& font)
{
    // Every bubble's layout asks the line height of the same few fonts.
    static QHash<AdvanceKey, int> heights;
    constexpr qsizetype kMaxRemembered = 256;
    AdvanceKey key{QString(), font.family(), font.pixelSize(), font.pointSizeF(), font.weight(), font.italic()};
    if (const auto found = heights.constFind(key); found != heights.cend())
        return *found;
    if (heights.size() >= kMaxRemembered)
        heights.clear();
    const int height = QFontMetrics(font).height();
    heights.insert(std::move(key), height);
    return height;
}

void drawLabel(QPainter& painter, QPointF baseline, const QString& text)
{
    // The times, the labels and the names that every bubble in sight draws on every paint.
    struct Shaped {
        QStaticText text;
        qreal ascent = 0;
    };
    static QHash<AdvanceKey, Shaped> shaped;
    constexpr qsizetype kMaxRemembered = 4096;
    const QFont& font = painter.font();
    AdvanceKey key{text, font.family(), font.pixelSize(), font.pointSizeF(), font.weight(), font.italic()};
    auto found = shaped.find(key);
    if (found == shaped.end()) {
        if (shaped.size() >= kMaxRemembered)
            shaped.clear();
        QStaticText label(text);
        label.setTextFormat(Qt::PlainText);
        found = shaped.insert(std::move(key), {label, QFontMetricsF(font).ascent()});
    }
    // A static text is placed by its top; its first line's baseline is the font's ascent below.
    painter.drawStaticText(QPointF(baseline.x(), baseline.y() - found->ascent), found->text);
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(alpha);
    return color;
}

QColor mix(const QColor& from, const QColor& to, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    auto lerp = [t](float a, float b) { return float(a + (b - a) * t); };
    return QColor::fromRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()), lerp(from.blueF(), to.blueF()),
                            lerp(from.alphaF(), to.alphaF()));
}

QSizeF wrap(QTextLayout& layout, int width, int maxLines)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // The layout is drawn on every paint while its row is in sight: without the cache it
    // throws its shaped glyphs away here and shapes the whole text again for each draw.
    layout.setCacheEnabled(true);
    layout.beginLayout();
    double y = 0;
    double widest = 0;
    int count = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
        if (maxLines > 0 && ++count >= maxLines)
            break;
    }
    layout.endLayout();
    return {std::ceil(widest), std::ceil(y)};
}

QStringList elidedLines(const QString& text, const QFont& font, int width, int lines)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList result;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (int(result.size()) == lines - 1) {
            const QString rest = text.mid(line.textStart()).simplified();
            result << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        result << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return result;
}

QPainterPath bubblePath(const QRectF& rect, bool mine, double radius, double tail)
{
    const double bl = mine ? radius : tail;
    const double br = mine ? tail : radius;
    QPainterPath path;
    path.moveTo(rect.left() + radius, rect.top());
    path.lineTo(rect.right() - radius, rect.top());
    path.quadTo(rect.right(), rect.top(), rect.right(), rect.top() + radius);
    path.lineTo(rect.right(), rect.bottom() - br);
    path.quadTo(rect.right(), rect.bottom(), rect.right() - br, rect.bottom());
    path.lineTo(rect.left() + bl, rect.bottom());
    path.quadTo(rect.left(), rect.bottom(), rect.left(), rect.bottom() - bl);
    path.lineTo(rect.left(), rect.top() + radius);
    path.quadTo(rect.left(), rect.top(), rect.left() + radius, rect.top());
    path.closeSubpath();
    return path;
}

bool mapsWholePixels(const QPainter& painter)
{
    // The device's transform holds the pixel ratio as its scale.
    const QTransform& t = painter.deviceTransform();
    const qreal ratio = t.m11();
    return t.type() <= QTransform::TxScale && t.m22() == ratio && ratio >= 1 && ratio == std::round(ratio)
        && t.dx() == std::round(t.dx()) && t.dy() == std::round(t.dy());
}

int wholePixelRatio(const QPainter& painter)
{
    return int(painter.deviceTransform().m11());
}

namespace {

constexpr int kCorner = kCornerRadius;
constexpr int kTail = kTailRadius;

// The four corners of a bubble in one colour, cut from one small bubble drawn as fillPath
// draws it: a curve's pixels depend only on where it lies inside its whole pixels, so the
// corners of a small bubble are those of any other moved by whole pixels.
struct BubbleCorners {
    QImage picture;
    static constexpr int kSide = 2 * kCorner + 2;
};

const BubbleCorners& cornersOf(const QColor& color, bool mine, bool antialiased, int ratio)
{
    struct Key {
        QRgb rgba;
        bool mine;
        bool antialiased;
        int ratio;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const { return qHashMulti(0, k.rgba, k.mine, k.antialiased, k.ratio); }
    };
    // A highlight's fade passes through many colours: the kept ones are bounded.
    static std::unordered_map<Key, BubbleCorners, KeyHash> kept;
    constexpr size_t kMaxKept = 64;
    const Key key{color.rgba(), mine, antialiased, ratio};
    if (const auto found = kept.find(key); found != kept.end())
        return found->second;
    if (kept.size() >= kMaxKept)
        kept.clear();
    BubbleCorners corners;
    const int side = BubbleCorners::kSide;
    corners.picture = QImage(side * ratio, side * ratio, QImage::Format_ARGB32_Premultiplied);
    corners.picture.setDevicePixelRatio(ratio);
    corners.picture.fill(Qt::transparent);
    QPainter painter(&corners.picture);
    painter.setRenderHint(QPainter::Antialiasing, antialiased);
    painter.fillPath(bubblePath(QRectF(0, 0, side, side), mine, kCorner, kTail), color);
    painter.end();
    return kept.emplace(key, std::move(corners)).first->second;
}

} // namespace

void fillBubble(QPainter& painter, const QRect& rect, bool mine, const QColor& color)
{
    if (rect.width() < 2 * kCorner || rect.height() < 2 * kCorner || !mapsWholePixels(painter)
        || painter.compositionMode() != QPainter::CompositionMode_SourceOver) {
        painter.fillPath(bubblePath(rect, mine, kCorner, kTail), color);
        return;
    }
    const int ratio = wholePixelRatio(painter);
    const BubbleCorners& corners = cornersOf(color, mine, painter.testRenderHint(QPainter::Antialiasing), ratio);
    const int side = BubbleCorners::kSide;
    const int bottomLeft = mine ? kCorner : kTail;
    const int bottomRight = mine ? kTail : kCorner;
    const int left = rect.x();
    const int top = rect.y();
    const int right = rect.x() + rect.width();
    const int bottom = rect.y() + rect.height();
    // Target and source of each corner, in logical pixels of the bubble and of the picture.
    const struct {
        QRect to;
        QRect from;
    } pieces[] = {
        {QRect(left, top, kCorner, kCorner), QRect(0, 0, kCorner, kCorner)},
        {QRect(right - kCorner, top, kCorner, kCorner), QRect(side - kCorner, 0, kCorner, kCorner)},
        {QRect(left, bottom - bottomLeft, bottomLeft, bottomLeft), QRect(0, side - bottomLeft, bottomLeft, bottomLeft)},
        {QRect(right - bottomRight, bottom - bottomRight, bottomRight, bottomRight),
         QRect(side - bottomRight, side - bottomRight, bottomRight, bottomRight)},
    };
    for (const auto& piece : pieces)
        painter.drawImage(piece.to, corners.picture, QRect(piece.from.topLeft() * ratio, piece.from.size() * ratio));
    // The rest in three bands: between the top corners, the full width, between the bottom ones
    // (beside the shorter bottom corner the full-width band reaches down to it).
    const int lowest = std::max(bottomLeft, bottomRight);
    painter.fillRect(QRect(left + kCorner, top, rect.width() - 2 * kCorner, kCorner), color);
    painter.fillRect(QRect(left, top + kCorner, rect.width(), rect.height() - kCorner - lowest), color);
    painter.fillRect(QRect(left + bottomLeft, bottom - lowest, rect.width() - bottomLeft - bottomRight, lowest), color);
    if (bottomLeft < lowest)
        painter.fillRect(QRect(left, bottom - lowest, bottomLeft, lowest - bottomLeft), color);
    if (bottomRight < lowest)
        painter.fillRect(QRect(right - bottomRight, bottom - lowest, bottomRight, lowest - bottomRight), color);
}

namespace {
// A soft glow around `path`: rings of falling strength out to `blur`, `spread` beyond the edge.
void paintGlow(QPainter& painter, const QPainterPath& path, const QColor& color, double blur, double spread)
{
    if (color.alphaF() <= 0)
        return;
    painter.save();
    painter.setBrush(Qt::NoBrush);
    const int steps = 6;
    for (int i = steps; i >= 1; --i) {
        const double width = spread * 2 + blur * i / steps;
        QColor ring = color;
        ring.setAlphaF(color.alphaF() * (1.0 - double(i - 1) / steps) / steps * 2);
        painter.setPen(QPen(ring, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(path);
    }
    painter.restore();
}
} // namespace

void paintGround(QPainter& painter, const QPainterPath& shape, const std::optional<QColor>& ground, double highlight,
                 const QColor& frame)
{
    if (highlight > 0)
        paintGlow(painter, shape, withAlpha(frame, 0.22 * highlight), 18, 1.2);
    if (ground)
        painter.fillPath(shape, *ground);
    if (highlight > 0) {
        painter.setPen(QPen(withAlpha(frame, frame.alphaF() * highlight), 1.4));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
    }
}

void paintGround(QPainter& painter, const QRect& bubble, bool mine, const std::optional<QColor>& ground, double highlight,
                 const QColor& frame)
{
    if (highlight > 0) {
        paintGround(painter, bubblePath(bubble, mine), ground, highlight, frame);
        return;
    }
    if (ground)
        fillBubble(painter, bubble, mine, *ground);
}

} // namespace nelvik::app::bubble_painting
