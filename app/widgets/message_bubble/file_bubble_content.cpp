/*
 * Lays out and paints a file message's bubble: a head, then a card with an extension-coloured tile
 * and emoji, the name in up to two elided lines, the formatted size and a download icon, then the
 * footer. layout() works out every position once, relative to the bubble, into a Layout that
 * paint() and hitTest() read, so paint() needs layout() to have run since the last dropLayout().
 * The same extension lookup gives both the emoji and the card's colour, and MessageBubble uses the
 * static helpers to decide what a tap on the card does.
 */
#include "widgets/message_bubble/file_bubble_content.h"

#include "widgets/message_bubble/bubble_footer.h"
#include "widgets/message_bubble/bubble_icons.h"
#include "widgets/message_bubble/bubble_painting.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace nelvik::app {

using namespace bubble_painting;

namespace {

struct FileKind {
    QStringList extensions;
    const char* emoji;
    QRgb color;
};

// Built once on first use and searched in order, so the first match wins; the extensions are lower
// case to match what fileExtension returns.
const QList<FileKind>& fileKinds()
{
    static const QList<FileKind> kinds{
        {{"pdf"}, "📄", 0xFFF44336},
        {{"doc", "docx"}, "📝", 0xFF2196F3},
        {{"xls", "xlsx"}, "📊", 0xFF4CAF50},
        {{"ppt", "pptx"}, "📑", 0xFFFF9800},
        {{"zip", "rar", "7z"}, "📦", 0xFF9C27B0},
        {{"txt"}, "📃", 0xFF9E9E9E},
        {{"json", "xml", "csv"}, "📋", 0xFF00BCD4},
    };
    return kinds;
}

const FileKind* fileKindOf(const QString& fileName)
{
    const QString extension = FileBubbleContent::fileExtension(fileName);
    for (const auto& kind : fileKinds())
        if (kind.extensions.contains(extension))
            return &kind;
    // An unknown or empty extension, as in "file.", gives null, and the callers below fall back to
    // their defaults.
    return nullptr;
}

} // namespace

FileBubbleContent::~FileBubbleContent() = default;

QString FileBubbleContent::displayName(const Message& message)
{
    return message.fileName.value_or(QStringLiteral("Файл"));
}

QString FileBubbleContent::fileExtension(const QString& fileName)
{
    // Only the last piece counts: "Report.TAR.GZ" gives "gz".
    return fileName.split(QLatin1Char('.')).last().toLower();
}

QString FileBubbleContent::_getFileIcon(const QString& fileName)
{
    const FileKind* kind = fileKindOf(fileName);
    return QString::fromUtf8(kind ? kind->emoji : "📎");
}

QColor FileBubbleContent::_getFileColor(const QString& fileName)
{
    const FileKind* kind = fileKindOf(fileName);
    return QColor::fromRgba(kind ? kind->color : 0xFF9E9E9E);
}

QString FileBubbleContent::_formatFileSize(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    struct Unit { quint64 size; const char* name; };
    static constexpr Unit units[] = {{1024ull, " KB"}, {1048576ull, " MB"}, {1073741824ull, " GB"}};
    const Unit* unit = &units[2];
    if (quint64(bytes) < 1048576ull)
        unit = &units[0];
    else if (quint64(bytes) < 1073741824ull)
        unit = &units[1];
    // Tenths rounded half up, in integers so that 1.25 reads 1.3 as the user expects.
    const quint64 n = quint64(bytes);
    const quint64 whole = n / unit->size;
    const quint64 rest = n % unit->size;
    // rest*10/size rounded half up, computed as (rest*20 + size) / (2*size). For 1280 bytes: KB,
    // whole 1, rest 256, (5120 + 1024) / 2048 = 3, tenths 13, "1.3 KB". 1048575 bytes gives tenths
    // 10240 and "1024.0 KB", because the unit is chosen before rounding.
    const quint64 tenths = whole * 10 + (rest * 20 + unit->size) / (2 * unit->size);
    return QStringLiteral("%1.%2").arg(tenths / 10).arg(tenths % 10) + QLatin1String(unit->name);
}

QSize FileBubbleContent::layout(int maxWidth)
{
    auto layout = std::make_unique<Layout>();
    Layout& l = *layout;
    const Message& message = _subject.message;
    const int p = 12;
    const int innerMax = maxWidth - 2 * p;
    int contentWidth = 0;
    // The head comes first, and its result is the y at which the card starts.
    int y = l.head.layout(_subject, p, 0, innerMax, p, false, contentWidth);
    const QString name = displayName(message);
    const QFont nameFont = fontOf(14, QFont::Medium);
    const QFont sizeFont = fontOf(12);
    if (message.fileSize)
        l.sizeText = _formatFileSize(*message.fileSize);
    // Around the text column: card padding 12, tile 44, gap 12, then a gap of 8 before the 20 px
    // cloud icon, and padding 12.
    const int fixed = 12 + 44 + 12 + 8 + 20 + 12;
    const int columnMax = std::max(40, innerMax - fixed);
    const int naturalColumn = std::max(QFontMetrics(nameFont).horizontalAdvance(name),
                                       QFontMetrics(sizeFont).horizontalAdvance(l.sizeText));
    // The wider of name and size, plus 2, kept at least 60 and within what the card may take; for
    // maxWidth 300 the column is at most 300 - 24 - 108 = 168.
    const int column = std::clamp(naturalColumn + 2, 60, columnMax);
    // A name wider than the column wraps onto two lines, the second ending in an ellipsis.
    l.nameLines = elidedLines(name, nameFont, column, 2);
    const int textHeight = int(l.nameLines.size()) * QFontMetrics(nameFont).height()
        + (l.sizeText.isEmpty() ? 0 : 2 + QFontMetrics(sizeFont).height());
    const int cardHeight = 12 + std::max(44, textHeight) + 12;
    const int cardWidth = fixed + column;
    l.card = QRect(p, y, cardWidth, cardHeight);
    l.tile = QRect(p + 12, y + (cardHeight - 44) / 2, 44, 44);
    // The tile and the text block are both centred in the card's height.
    const int textTop = y + (cardHeight - textHeight) / 2;
    l.namePos = QPoint(l.tile.right() + 1 + 12, textTop);
    l.sizePos = QPoint(l.namePos.x(), textTop + int(l.nameLines.size()) * QFontMetrics(nameFont).height() + 2);
    l.cloudIcon = QRect(l.card.right() + 1 - 12 - 20, y + (cardHeight - 20) / 2, 20, 20);
    contentWidth = std::max(contentWidth, cardWidth);
    y += cardHeight + 4;
    const int footerWidth = BubbleFooter::width(_subject);
    contentWidth = std::max(contentWidth, footerWidth);
    const int bubbleWidth = contentWidth + 2 * p;
    // Own bubbles put the footer at the right edge, others at the left.
    l.footerPos = QPoint(_subject.isMine ? bubbleWidth - p - footerWidth : p, y);
    y += BubbleFooter::height() + p;
    _layout = std::move(layout);
    return {bubbleWidth, y};
}

void FileBubbleContent::paint(QPainter& painter, const QRect& bubble, const BubblePalette& palette) const
{
    const Layout& l = *_layout;
    const bool mine = _subject.isMine;
    // A highlighted file bubble gets the glow and the frame; its ground stays.
    const BubblePalette::Side& side = palette.side(mine);
    // The highlight here is all or nothing: 1 or 0, never a step of the transition.
    paintGround(painter, bubble, mine, side.ground, _subject.isHighlighted ? 1.0 : 0.0, palette.highlightFrame);
    painter.save();
    painter.translate(bubble.topLeft());
    l.head.paint(painter, mine, palette, 0.0);
    const QString name = displayName(_subject.message);
    const QColor fileColor = _getFileColor(name);
    QPainterPath card;
    // Inset by half a pixel so that the 1 px outline falls on whole pixels inside the card.
    card.addRoundedRect(QRectF(l.card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(card, side.fileCard);
    painter.setPen(QPen(withAlpha(fileColor, 0.3), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(card);
    QPainterPath tile;
    tile.addRoundedRect(l.tile, 10, 10);
    painter.fillPath(tile, withAlpha(fileColor, 0.15));
    painter.setFont(fontOf(22));
    painter.setPen(Qt::white);
    painter.drawText(l.tile, Qt::AlignCenter, _getFileIcon(name));
    const QFont nameFont = fontOf(14, QFont::Medium);
    painter.setFont(nameFont);
    painter.setPen(side.fileName);
    int y = l.namePos.y();
    for (const auto& line : l.nameLines) {
        // namePos is the top of the text, so each line's baseline is its top plus the ascent.
        painter.drawText(QPoint(l.namePos.x(), y + QFontMetrics(nameFont).ascent()), line);
        y += QFontMetrics(nameFont).height();
    }
    if (!l.sizeText.isEmpty()) {
        const QFont sizeFont = fontOf(12);
        painter.setFont(sizeFont);
        painter.setPen(side.fileSize);
        painter.drawText(QPoint(l.sizePos.x(), l.sizePos.y() + QFontMetrics(sizeFont).ascent()), l.sizeText);
    }
    BubbleIcons::paint(painter, BubbleIcons::Shape::CloudDownload, l.cloudIcon,
                       side.fileIcon);
    BubbleFooter::paint(painter, l.footerPos, _subject, palette, 0.0);
    painter.restore();
}

BubbleHit FileBubbleContent::hitTest(QPoint inner) const
{
    if (_layout && _layout->card.contains(inner))
        return {BubbleHit::Target::FileCard, {}};
    return {BubbleHit::Target::Row, {}};
}

} // namespace nelvik::app
