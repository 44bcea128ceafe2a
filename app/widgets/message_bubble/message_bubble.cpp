#include "widgets/message_bubble/message_bubble.h"

#include "widgets/message_bubble/bubble_icons.h"
#include "widgets/message_bubble/bubble_image_store.h"
#include "toolkit/popup_menu.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace nelvik::app {

namespace {

const QColor kLinkColor = QColor::fromRgba(0xFF1A73E8);
const QColor kAmber = QColor::fromRgba(0xFFFFD740);
const QColor kAvatarGround = QColor::fromRgba(0xFF424242);

QFont fontOf(int pixelSize, int weight = QFont::Normal, bool italic = false)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    font.setItalic(italic);
    return font;
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// Lays `layout` out at `width`; returns the widest line and the total height. At most
// `maxLines` lines are kept when it is positive.
QSizeF wrap(QTextLayout& layout, int width, int maxLines = 0)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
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

// A text cut to `lines` lines of `width`, the last one ending in an ellipsis when cut.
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

QPainterPath bubblePath(const QRectF& rect, bool mine, double radius = 16, double tail = 4)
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

void paintPicture(QPainter& painter, const QString& url, const QRect& box, bool cover, double radius,
                  bool sticker)
{
    const auto& entry = BubbleImageStore::instance().request(url);
    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(box, radius, radius);
    if (entry.state == BubbleImageStore::State::Loaded) {
        painter.setClipPath(clip);
        const QSize source = entry.image.size();
        QRectF target = box;
        QRectF from(QPointF(0, 0), source);
        if (cover) {
            const QSizeF scaled = QSizeF(source).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
            from = QRectF((scaled.width() - box.width()) / 2 * source.width() / scaled.width(),
                          (scaled.height() - box.height()) / 2 * source.height() / scaled.height(),
                          box.width() * source.width() / scaled.width(),
                          box.height() * source.height() / scaled.height());
        } else {
            const QSizeF fitted = QSizeF(source).scaled(box.size(), Qt::KeepAspectRatio);
            target = QRectF(box.left() + (box.width() - fitted.width()) / 2,
                            box.top() + (box.height() - fitted.height()) / 2, fitted.width(), fitted.height());
        }
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, entry.image, from);
    } else if (entry.state == BubbleImageStore::State::Failed) {
        painter.fillPath(clip, kAvatarGround);
        BubbleIcons::paint(painter, BubbleIcons::Shape::BrokenImage,
                           QRectF(box.center().x() - 16, box.center().y() - 16, 32, 32), QColor(0x9E, 0x9E, 0x9E));
    } else {
        if (!sticker)
            painter.fillPath(clip, kAvatarGround);
        // A ring that fills by the bytes received, or a quarter arc while the size is unknown.
        const QRectF ring(box.center().x() - 14, box.center().y() - 14, 28, 28);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
        const int span = entry.total > 0 ? int(360.0 * 16 * entry.received / entry.total) : 90 * 16;
        painter.drawArc(ring, 90 * 16, -std::max(span, 16 * 10));
    }
    painter.restore();
}

} // namespace

struct MessageBubble::Layout {
    BubblePalette palette;
    QRect avatar; // empty when no avatar is drawn
    QRect bubble;
    Kind kind = Kind::Text;
    int padding = 12;
    // Author name (group, other people, with avatar).
    QString nameText;
    QPoint namePos;
    // Quote box.
    QRect quote;
    QString quoteAuthor;
    QStringList quoteLines;
    // Text content with links.
    std::unique_ptr<QTextLayout> text;
    QPoint textPos;
    int textWidth = 0;
    QList<QPair<int, int>> linkRanges; // start, length
    QStringList linkTargets;
    // Picture (photo or sticker).
    QRect picture;
    std::unique_ptr<QTextLayout> caption;
    QPoint captionPos;
    // Footer.
    QPoint footerPos;
    int footerWidth = 0;
    // Voice.
    QRect playIcon;
    QRect waveform;
    QPoint durationPos;
    QString durationText;
    QPoint voiceTailPos; // "(изменено)" and the time
    // File card.
    QRect card;
    QRect tile;
    QStringList fileNameLines;
    QPoint fileNamePos;
    QString sizeText;
    QPoint sizePos;
    QRect cloudIcon;
    QString displayName;
};

MessageBubble::MessageBubble(Message message, std::optional<User> sender, bool isMine, bool isGroupChat,
                             std::shared_ptr<MessageBubbleActions> actions, bool isHighlighted,
                             bool showAvatar)
    : _message(std::move(message)), _sender(std::move(sender)), _isMine(isMine), _isGroupChat(isGroupChat),
      _actions(std::move(actions)), _isHighlighted(isHighlighted), _showAvatar(showAvatar)
{
}

MessageBubble::~MessageBubble() = default;
MessageBubble::MessageBubble(MessageBubble&&) noexcept = default;
MessageBubble& MessageBubble::operator=(MessageBubble&&) noexcept = default;

MessageBubble::Kind MessageBubble::kindOf(const Message& message)
{
    if (message.isFile)
        return Kind::File;
    if (message.isVoice)
        return message.isDeleted ? Kind::Deleted : Kind::Voice;
    if (message.isDeleted)
        return Kind::Deleted;
    if (message.isSticker)
        return Kind::Sticker;
    if (message.isImage)
        return Kind::Photo;
    return Kind::Text;
}

// ---- pure helpers ----

QList<RichTextSegment> MessageBubble::_buildRichText(const QString& text)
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

QString MessageBubble::_formatTime(const Message& message)
{
    const QTime time = message.createdAt.toDateTime().time();
    return QStringLiteral("%1:%2").arg(time.hour(), 2, 10, QLatin1Char('0')).arg(time.minute(), 2, 10, QLatin1Char('0'));
}

QString MessageBubble::_formatDuration(int seconds)
{
    seconds = std::max(seconds, 0);
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString MessageBubble::_formatFileSize(qint64 bytes)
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
    const quint64 tenths = whole * 10 + (rest * 20 + unit->size) / (2 * unit->size);
    return QStringLiteral("%1.%2").arg(tenths / 10).arg(tenths % 10) + QLatin1String(unit->name);
}

QString MessageBubble::fileExtension(const QString& fileName)
{
    return fileName.split(QLatin1Char('.')).last().toLower();
}

namespace {
struct FileKind {
    QStringList extensions;
    const char* emoji;
    QRgb color;
};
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
    const QString extension = MessageBubble::fileExtension(fileName);
    for (const auto& kind : fileKinds())
        if (kind.extensions.contains(extension))
            return &kind;
    return nullptr;
}
} // namespace

QString MessageBubble::_getFileIcon(const QString& fileName)
{
    const FileKind* kind = fileKindOf(fileName);
    return QString::fromUtf8(kind ? kind->emoji : "📎");
}

QColor MessageBubble::_getFileColor(const QString& fileName)
{
    const FileKind* kind = fileKindOf(fileName);
    return QColor::fromRgba(kind ? kind->color : 0xFF9E9E9E);
}

QString MessageBubble::cutWithEllipsis(const QString& text, int limit)
{
    if (text.size() <= limit)
        return text;
    qsizetype cut = limit;
    if (cut > 0 && text.at(cut - 1).isHighSurrogate() && text.at(cut).isLowSurrogate())
        --cut;
    return text.left(cut) + QStringLiteral("...");
}

QString MessageBubble::initialOf(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("?");
    const qsizetype length = name.size() > 1 && name.at(0).isHighSurrogate() && name.at(1).isLowSurrogate() ? 2 : 1;
    return name.left(length).toUpper();
}

int MessageBubble::maxBubbleWidth(Kind kind, int rowWidth, int windowWidth)
{
    const double share = kind == Kind::Sticker ? 0.8 : kind == Kind::Voice ? 0.6 : 0.65;
    const int paneLimit = rowWidth - 2 * kRowMargin - kAvatarColumn;
    return std::max(60, std::min(int(windowWidth * share), paneLimit));
}

QList<MessageMenuEntry> MessageBubble::menuEntriesFor(const Message& message, bool isMine)
{
    using A = MessageMenuEntry::Action;
    QList<MessageMenuEntry> entries;
    entries.append({A::Copy, QStringLiteral("Копировать"), QColor::fromRgba(0xFF2196F3)});
    if (isMine && message.canEditText())
        entries.append({A::Edit, QStringLiteral("Изменить"), QColor::fromRgba(0xFFFF9800)});
    entries.append({A::Reply, QStringLiteral("Ответить"), QColor::fromRgba(0xFF4CAF50)});
    entries.append({A::Forward, QStringLiteral("Переслать"), QColor::fromRgba(0xFF9C27B0)});
    entries.append({A::Pin, QStringLiteral("Закрепить"), QColor::fromRgba(0xFFFF5252)});
    if (isMine)
        entries.append({A::Delete, QStringLiteral("Удалить"), QColor::fromRgba(0xFFF44336), true});
    return entries;
}

QList<MessageMenuEntry> MessageBubble::menuEntries() const
{
    return menuEntriesFor(_message, _isMine);
}

namespace {
void runMenuAction(const Message& message, MessageBubbleActions* actions, MessageMenuEntry::Action action)
{
    if (!actions)
        return;
    using A = MessageMenuEntry::Action;
    switch (action) {
    case A::Copy:
        actions->onCopy(message);
        break;
    case A::Edit:
        actions->onEdit(message);
        break;
    case A::Reply:
        actions->onReply(message);
        break;
    case A::Forward:
        actions->onForward(message);
        break;
    case A::Pin:
        actions->onPin(message).detach();
        break;
    case A::Delete:
        actions->onDelete(message);
        break;
    }
}

BubbleIcons::Shape shapeOf(MessageMenuEntry::Action action)
{
    using A = MessageMenuEntry::Action;
    switch (action) {
    case A::Copy: return BubbleIcons::Shape::Copy;
    case A::Edit: return BubbleIcons::Shape::Edit;
    case A::Reply: return BubbleIcons::Shape::Reply;
    case A::Forward: return BubbleIcons::Shape::Forward;
    case A::Pin: return BubbleIcons::Shape::Pin;
    case A::Delete: return BubbleIcons::Shape::Delete;
    }
    return BubbleIcons::Shape::Copy;
}
} // namespace

void MessageBubble::choose(MessageMenuEntry::Action action) const
{
    runMenuAction(_message, _actions.get(), action);
}

void MessageBubble::_showContextMenu(QPoint globalPosition, QWidget* parent) const
{
    QList<PopupMenuItem> items;
    for (const auto& entry : menuEntries()) {
        PopupMenuItem item;
        item.value = QString::number(int(entry.action));
        item.label = entry.label;
        item.icon = BubbleIcons::icon(shapeOf(entry.action), entry.color, 18);
        item.iconColor = entry.color;
        item.labelColor = entry.redLabel ? QColor::fromRgba(0xFFF44336) : QColor(Qt::white);
        items.append(item);
    }
    PopupMenu* menu = PopupMenu::open(parent, globalPosition, items);
    if (!menu)
        return;
    // The menu outlives a rebuild of this row, so it keeps its own copy of the message.
    QObject::connect(menu, &PopupMenu::finished, menu,
                     [message = _message, actions = _actions](std::optional<QString> value) {
                         if (value)
                             runMenuAction(message, actions.get(), MessageMenuEntry::Action(value->toInt()));
                     });
}

void MessageBubble::_showProfile(const User& user) const
{
    if (_actions)
        _actions->onShowProfile(user);
}

QStringList MessageBubble::pictureUrls() const
{
    QStringList urls;
    const Kind k = kind();
    if ((k == Kind::Photo || k == Kind::Sticker) && !_message.content.isEmpty())
        urls << _message.content;
    if (_showAvatar && _sender && _sender->avatarUrl && !_sender->avatarUrl->isEmpty())
        urls << *_sender->avatarUrl;
    return urls;
}

void MessageBubble::invalidate()
{
    _cachedRowWidth = -1;
    _cachedWindowWidth = -1;
    _layout.reset();
}

void MessageBubble::dropLayout()
{
    _layout.reset();
}

int MessageBubble::heightFor(int rowWidth, int windowWidth, const BubblePalette& palette)
{
    if (rowWidth == _cachedRowWidth && windowWidth == _cachedWindowWidth)
        return _cachedHeight;
    buildLayout(rowWidth, windowWidth, palette);
    return _cachedHeight;
}

QRect MessageBubble::bubbleRect() const
{
    return _layout ? _layout->bubble : QRect();
}

void MessageBubble::buildLayout(int rowWidth, int windowWidth, const BubblePalette& palette)
{
    auto layout = std::make_unique<Layout>();
    Layout& l = *layout;
    l.palette = palette;
    l.kind = kind();
    const int maxWidth = maxBubbleWidth(l.kind, rowWidth, windowWidth);
    const bool avatarShown = _showAvatar && _sender.has_value();
    int avatarSpace = 0;
    if (avatarShown)
        avatarSpace = kAvatarColumn;
    else if (!_showAvatar)
        avatarSpace = (!_isMine && l.kind == Kind::Voice) ? 38 : kAvatarColumn;

    const QFont footerSmall = fontOf(10);
    const QFont footerItalic = fontOf(10, QFont::Normal, true);
    const QFont footerTime = fontOf(11);
    auto footerWidth = [&] {
        int width = QFontMetrics(footerTime).horizontalAdvance(_formatTime(_message));
        if (_message.isEdited)
            width += QFontMetrics(footerSmall).horizontalAdvance(QStringLiteral("(изменено)")) + 4;
        if (_message.replyToId)
            width += QFontMetrics(footerItalic).horizontalAdvance(QStringLiteral("ответил")) + 4;
        return width;
    };
    const int footerHeight = QFontMetrics(footerTime).height();
    const bool nameShown = !_isMine && _isGroupChat && _showAvatar && _sender && !_sender->name.isEmpty();
    const QFont nameFont = fontOf(12, QFont::Medium);

    QSize bubbleSize;
    switch (l.kind) {
    case Kind::Text:
    case Kind::Photo:
    case Kind::Sticker: {
        const bool sticker = l.kind == Kind::Sticker;
        const bool photo = l.kind == Kind::Photo;
        l.padding = sticker ? 0 : photo ? 4 : 12;
        const int inset = photo ? 6 : 0; // texts in a photo bubble keep off the edge
        const int p = l.padding;
        const int innerMax = maxWidth - 2 * p;
        int y = p;
        int contentWidth = 0;
        if (nameShown) {
            l.nameText = _sender->name;
            const QFontMetrics fm(nameFont);
            l.nameText = fm.elidedText(l.nameText, Qt::ElideRight, innerMax - 2 * inset);
            l.namePos = QPoint(p + inset, y + fm.ascent());
            contentWidth = std::max(contentWidth, fm.horizontalAdvance(l.nameText) + 2 * inset);
            y += fm.height() + 4;
        }
        if (_message.replyToContent) {
            const QFont authorFont = fontOf(12, QFont::DemiBold);
            const QFont quoteFont = fontOf(13);
            l.quoteAuthor = QStringLiteral("@") + _message.replyToSender.value_or(QStringLiteral("Пользователь"));
            const int boxMax = innerMax - 2 * inset;
            const int textMax = boxMax - 16;
            const QString quote = cutWithEllipsis(*_message.replyToContent, 70);
            l.quoteLines = elidedLines(quote, quoteFont, textMax, 3);
            int widest = QFontMetrics(authorFont).horizontalAdvance(l.quoteAuthor) + 20;
            for (const auto& line : l.quoteLines)
                widest = std::max(widest, QFontMetrics(quoteFont).horizontalAdvance(line));
            const int boxWidth = std::min(boxMax, widest + 16);
            const int boxHeight = 8 + QFontMetrics(authorFont).height() + 2
                + int(l.quoteLines.size()) * QFontMetrics(quoteFont).height() + 8;
            l.quote = QRect(p + inset, y, boxWidth, boxHeight);
            contentWidth = std::max(contentWidth, boxWidth + 2 * inset);
            y += boxHeight + 6;
        }
        if (sticker) {
            l.picture = QRect(p, y, 140, 140);
            contentWidth = std::max(contentWidth, 140);
            y += 140;
        } else if (photo) {
            int height = 200;
            const auto& entry = BubbleImageStore::instance().request(_message.content);
            if (entry.state == BubbleImageStore::State::Loaded && entry.image.width() > 0)
                height = std::clamp(innerMax * entry.image.height() / entry.image.width(), 80, 420);
            l.picture = QRect(p, y, innerMax, height);
            contentWidth = innerMax;
            y += height;
            if (_message.imageCaption && !_message.imageCaption->isEmpty()) {
                l.caption = std::make_unique<QTextLayout>(*_message.imageCaption, fontOf(14));
                const QSizeF size = wrap(*l.caption, innerMax - 2 * inset);
                y += 6;
                l.captionPos = QPoint(p + inset, y);
                y += int(size.height());
            }
        } else {
            const auto segments = _buildRichText(_message.content);
            QString whole;
            QList<QTextLayout::FormatRange> formats;
            for (const auto& segment : segments) {
                if (segment.linkTarget) {
                    QTextLayout::FormatRange range;
                    range.start = int(whole.size());
                    range.length = int(segment.text.size());
                    range.format.setForeground(kLinkColor);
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
            l.textPos = QPoint(p, y);
            l.textWidth = int(size.width());
            contentWidth = std::max(contentWidth, int(size.width()));
            y += std::max(int(size.height()), QFontMetrics(fontOf(16)).height());
        }
        y += 4;
        l.footerWidth = footerWidth();
        contentWidth = std::max(contentWidth, l.footerWidth + 2 * inset);
        const int bubbleWidth = std::min(maxWidth, contentWidth + 2 * p);
        l.footerPos = QPoint(_isMine ? bubbleWidth - p - inset - l.footerWidth : p + inset, y);
        y += footerHeight + (sticker ? 0 : p);
        if (photo && !l.caption)
            y += 2;
        bubbleSize = QSize(bubbleWidth, y);
        if (_isMine) {
            // Right-aligned content column.
            if (!l.nameText.isEmpty())
                l.namePos.setX(bubbleWidth - p - inset - QFontMetrics(nameFont).horizontalAdvance(l.nameText));
            if (!l.quote.isNull())
                l.quote.moveLeft(bubbleWidth - p - inset - l.quote.width());
            if (l.text)
                l.textPos.setX(bubbleWidth - p - std::min(innerMax, l.textWidth));
            if (sticker)
                l.picture.moveLeft(bubbleWidth - 140);
        }
        break;
    }
    case Kind::Deleted: {
        l.padding = 12;
        const QFontMetrics fm(fontOf(14, QFont::Normal, true));
        const int width = std::min(maxWidth, 12 + 16 + 6 + fm.horizontalAdvance(QStringLiteral("Сообщение удалено")) + 12);
        bubbleSize = QSize(width, 12 + std::max(16, fm.height()) + 12);
        break;
    }
    case Kind::Voice: {
        l.durationText = _formatDuration(_message.voiceDuration.value_or(0));
        const QFontMetrics durationFm(fontOf(12));
        const int tail = (_message.isEdited ? 4 + QFontMetrics(footerSmall).horizontalAdvance(QStringLiteral("(изменено)")) : 0)
            + 8 + QFontMetrics(footerSmall).horizontalAdvance(_formatTime(_message));
        const int natural = 16 + 24 + 12 + 60 + 12 + durationFm.horizontalAdvance(l.durationText) + tail + 16;
        const int width = std::clamp(natural, std::min(120, maxWidth), maxWidth);
        const int height = 12 + 30 + 12;
        l.playIcon = QRect(16, 12 + 3, 24, 24);
        l.waveform = QRect(16 + 24 + 12, 12, 60, 30);
        l.durationPos = QPoint(l.waveform.right() + 1 + 12, 12 + 15 + durationFm.ascent() / 2 - 1);
        l.voiceTailPos = QPoint(l.durationPos.x() + durationFm.horizontalAdvance(l.durationText), l.durationPos.y());
        bubbleSize = QSize(width, height);
        break;
    }
    case Kind::File: {
        l.padding = 12;
        const int p = 12;
        const int innerMax = maxWidth - 2 * p;
        int y = p;
        int contentWidth = 0;
        if (nameShown) {
            const QFontMetrics fm(nameFont);
            l.nameText = fm.elidedText(_sender->name, Qt::ElideRight, innerMax);
            l.namePos = QPoint(p, y + fm.ascent());
            contentWidth = fm.horizontalAdvance(l.nameText);
            y += fm.height() + 4;
        }
        l.displayName = _message.fileName.value_or(QStringLiteral("Файл"));
        const QFont nameFontFile = fontOf(14, QFont::Medium);
        const QFont sizeFont = fontOf(12);
        if (_message.fileSize)
            l.sizeText = _formatFileSize(*_message.fileSize);
        const int fixed = 12 + 44 + 12 + 8 + 20 + 12;
        const int columnMax = std::max(40, innerMax - fixed);
        const int naturalColumn = std::max(QFontMetrics(nameFontFile).horizontalAdvance(l.displayName),
                                           QFontMetrics(sizeFont).horizontalAdvance(l.sizeText));
        const int column = std::clamp(naturalColumn + 2, 60, columnMax);
        l.fileNameLines = elidedLines(l.displayName, nameFontFile, column, 2);
        const int textHeight = int(l.fileNameLines.size()) * QFontMetrics(nameFontFile).height()
            + (l.sizeText.isEmpty() ? 0 : 2 + QFontMetrics(sizeFont).height());
        const int cardHeight = 12 + std::max(44, textHeight) + 12;
        const int cardWidth = fixed + column;
        l.card = QRect(p, y, cardWidth, cardHeight);
        l.tile = QRect(p + 12, y + (cardHeight - 44) / 2, 44, 44);
        const int textTop = y + (cardHeight - textHeight) / 2;
        l.fileNamePos = QPoint(l.tile.right() + 1 + 12, textTop);
        l.sizePos = QPoint(l.fileNamePos.x(),
                           textTop + int(l.fileNameLines.size()) * QFontMetrics(nameFontFile).height() + 2);
        l.cloudIcon = QRect(l.card.right() + 1 - 12 - 20, y + (cardHeight - 20) / 2, 20, 20);
        contentWidth = std::max(contentWidth, cardWidth);
        y += cardHeight + 4;
        l.footerWidth = footerWidth();
        contentWidth = std::max(contentWidth, l.footerWidth);
        const int bubbleWidth = contentWidth + 2 * p;
        l.footerPos = QPoint(_isMine ? bubbleWidth - p - l.footerWidth : p, y);
        y += footerHeight + p;
        bubbleSize = QSize(bubbleWidth, y);
        break;
    }
    }

    // Row frame: margins, avatar slot, bubble; the avatar sits at the bubble's bottom.
    const int rowHeight = std::max(bubbleSize.height(), avatarShown ? kAvatarSize : 0) + 4;
    const int bubbleTop = 2 + (rowHeight - 4 - bubbleSize.height());
    int bubbleLeft;
    if (_isMine) {
        bubbleLeft = rowWidth - kRowMargin - avatarSpace - bubbleSize.width();
        if (avatarShown)
            l.avatar = QRect(rowWidth - kRowMargin - kAvatarSize, rowHeight - 2 - kAvatarSize, kAvatarSize, kAvatarSize);
    } else {
        bubbleLeft = kRowMargin + avatarSpace;
        if (avatarShown)
            l.avatar = QRect(kRowMargin, rowHeight - 2 - kAvatarSize, kAvatarSize, kAvatarSize);
    }
    l.bubble = QRect(QPoint(bubbleLeft, bubbleTop), bubbleSize);
    _layout = std::move(layout);
    _cachedRowWidth = rowWidth;
    _cachedWindowWidth = windowWidth;
    _cachedHeight = rowHeight;
}

// ---- painting ----

void MessageBubble::paint(QPainter& painter, QPoint origin, const BubblePalette& palette)
{
    if (!_layout)
        buildLayout(_cachedRowWidth > 0 ? _cachedRowWidth : 600, _cachedWindowWidth > 0 ? _cachedWindowWidth : 1280, palette);
    painter.save();
    painter.translate(origin);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintAvatar(painter);
    switch (_layout->kind) {
    case Kind::Text:
    case Kind::Photo:
    case Kind::Sticker:
        paintTextBubble(painter, palette);
        break;
    case Kind::Deleted:
        paintDeleted(painter);
        break;
    case Kind::Voice:
        paintVoice(painter, palette);
        break;
    case Kind::File:
        paintFile(painter, palette);
        break;
    }
    painter.restore();
}

void MessageBubble::paintAvatar(QPainter& painter) const
{
    const QRect box = _layout->avatar;
    if (box.isNull() || !_sender)
        return;
    QPainterPath circle;
    circle.addEllipse(box);
    painter.fillPath(circle, kAvatarGround);
    if (_sender->avatarUrl && !_sender->avatarUrl->isEmpty()) {
        const auto& entry = BubbleImageStore::instance().request(*_sender->avatarUrl);
        if (entry.state == BubbleImageStore::State::Loaded) {
            painter.save();
            painter.setClipPath(circle);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            const QSizeF scaled = QSizeF(entry.image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
            painter.drawImage(QRectF(box.center().x() - scaled.width() / 2 + 0.5, box.center().y() - scaled.height() / 2 + 0.5,
                                     scaled.width(), scaled.height()), entry.image);
            painter.restore();
            return;
        }
        if (entry.state == BubbleImageStore::State::Loading)
            return;
    }
    painter.setPen(Qt::white);
    painter.setFont(fontOf(15, QFont::DemiBold));
    painter.drawText(box, Qt::AlignCenter, initialOf(_sender->name));
}

void MessageBubble::paintFooter(QPainter& painter, QPoint at) const
{
    const QColor mineColor = withAlpha(Qt::white, 0.5);
    const QColor light = QColor::fromRgba(0xFFBDBDBD);
    const QColor grey = QColor::fromRgba(0xFF9E9E9E);
    const QFont timeFont = fontOf(11);
    const int baseline = at.y() + QFontMetrics(timeFont).ascent();
    int x = at.x();
    auto piece = [&](const QString& text, const QFont& font, const QColor& color) {
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(QPoint(x, baseline), text);
        x += QFontMetrics(font).horizontalAdvance(text) + 4;
    };
    if (_message.isEdited)
        piece(QStringLiteral("(изменено)"), fontOf(10), _isMine ? mineColor : light);
    if (_message.replyToId)
        piece(QStringLiteral("ответил"), fontOf(10, QFont::Normal, true), _isMine ? mineColor : light);
    piece(_formatTime(_message), timeFont, _isMine ? mineColor : grey);
}

void MessageBubble::paintTextBubble(QPainter& painter, const BubblePalette& palette) const
{
    const Layout& l = *_layout;
    const bool sticker = l.kind == Kind::Sticker;
    const QRect bubble = l.bubble;
    const QPainterPath shape = sticker ? [&] { QPainterPath p; p.addRect(bubble); return p; }()
                                       : bubblePath(bubble, _isMine);
    if (_isHighlighted)
        paintGlow(painter, shape, withAlpha(kAmber, 0.22), 18, 1.2);
    if (!sticker) {
        QColor ground = _isMine ? palette.accentColor : palette.incomingBubbleColor;
        if (_isHighlighted)
            ground = _isMine ? withAlpha(QColor::fromRgba(0xFFFFECB3), 0.95) : withAlpha(QColor::fromRgba(0xFFFF6F00), 0.85);
        painter.fillPath(shape, ground);
    }
    if (_isHighlighted) {
        painter.setPen(QPen(kAmber, 1.4));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
    }
    painter.save();
    painter.translate(bubble.topLeft());
    const QColor textColor = _isMine ? QColor(Qt::white) : palette.incomingTextColor;
    if (!l.nameText.isEmpty()) {
        painter.setFont(fontOf(12, QFont::Medium));
        painter.setPen(QColor::fromRgba(0xFF9E9E9E));
        painter.drawText(l.namePos, l.nameText);
    }
    if (!l.quote.isNull()) {
        QPainterPath box;
        box.addRoundedRect(l.quote, 12, 12);
        if (_isMine) {
            painter.fillPath(box, QColor::fromRgba(0xFFE3F2FD));
            painter.setPen(QPen(QColor::fromRgba(0xFF1A73E8), 1));
        } else {
            painter.fillPath(box, QColor::fromRgba(0xFF1F1F1F));
            painter.setPen(QPen(withAlpha(Qt::white, 0.12), 1));
        }
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(box);
        const QFont authorFont = fontOf(12, QFont::DemiBold);
        const QFont quoteFont = fontOf(13);
        const QColor authorColor = _isMine ? QColor::fromRgba(0xFF0D47A1) : QColor::fromRgba(0xFF90CAF9);
        const QColor quoteColor = _isMine ? QColor::fromRgba(0xFF263238) : withAlpha(Qt::white, 0.75);
        const int x = l.quote.left() + 8;
        int y = l.quote.top() + 8;
        BubbleIcons::paint(painter, BubbleIcons::Shape::Reply, QRectF(x, y + 1, 14, 14), authorColor);
        painter.setFont(authorFont);
        painter.setPen(authorColor);
        painter.drawText(QPoint(x + 18, y + QFontMetrics(authorFont).ascent()), l.quoteAuthor);
        y += QFontMetrics(authorFont).height() + 2;
        painter.setFont(quoteFont);
        painter.setPen(quoteColor);
        for (const auto& line : l.quoteLines) {
            painter.drawText(QPoint(x, y + QFontMetrics(quoteFont).ascent()), line);
            y += QFontMetrics(quoteFont).height();
        }
    }
    if (l.kind == Kind::Sticker || l.kind == Kind::Photo) {
        paintPicture(painter, _message.content, l.picture, l.kind == Kind::Photo, l.kind == Kind::Photo ? 12 : 0, sticker);
        if (l.caption) {
            painter.setPen(textColor);
            l.caption->draw(&painter, l.captionPos);
        }
    } else if (l.text) {
        painter.setPen(textColor);
        l.text->draw(&painter, l.textPos);
    }
    paintFooter(painter, l.footerPos);
    painter.restore();
}

void MessageBubble::paintDeleted(QPainter& painter) const
{
    const QRect bubble = _layout->bubble;
    painter.fillPath(bubblePath(bubble, _isMine), _isMine ? QColor::fromRgba(0xFFE0E0E0) : QColor::fromRgba(0xFF3A3A3A));
    const QColor ink = _isMine ? QColor::fromRgba(0xFF757575) : QColor::fromRgba(0xFF9E9E9E);
    const QFont font = fontOf(14, QFont::Normal, true);
    const QFontMetrics fm(font);
    const int middle = bubble.top() + bubble.height() / 2;
    BubbleIcons::paint(painter, BubbleIcons::Shape::Delete, QRectF(bubble.left() + 12, middle - 8, 16, 16), ink);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QPoint(bubble.left() + 12 + 16 + 6, middle - fm.height() / 2 + fm.ascent()), QStringLiteral("Сообщение удалено"));
}

void MessageBubble::paintVoice(QPainter& painter, const BubblePalette& palette) const
{
    const Layout& l = *_layout;
    painter.fillPath(bubblePath(l.bubble, _isMine), _isMine ? palette.accentColor : QColor::fromRgba(0xFF282828));
    painter.save();
    painter.translate(l.bubble.topLeft());
    BubbleIcons::paint(painter, BubbleIcons::Shape::Play, l.playIcon, Qt::white);
    // Eight fixed bars, 3 wide with 1.5 either side, centred in the 60 × 30 box.
    const double total = 8 * 6.0;
    double x = l.waveform.left() + (l.waveform.width() - total) / 2 + 1.5;
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(Qt::white, 0.6));
    for (int i = 0; i < 8; ++i) {
        const double height = (i % 4) * 3 + 4;
        painter.drawRoundedRect(QRectF(x, l.waveform.center().y() + 0.5 - height / 2, 3, height), 2, 2);
        x += 6;
    }
    painter.setFont(fontOf(12));
    painter.setPen(Qt::white);
    painter.drawText(l.durationPos, l.durationText);
    const QColor tailColor = withAlpha(Qt::white, _isMine ? 0.5 : 0.54);
    const QFont small = fontOf(10);
    int tx = l.voiceTailPos.x();
    painter.setFont(small);
    painter.setPen(tailColor);
    if (_message.isEdited) {
        tx += 4;
        painter.drawText(QPoint(tx, l.voiceTailPos.y()), QStringLiteral("(изменено)"));
        tx += QFontMetrics(small).horizontalAdvance(QStringLiteral("(изменено)"));
    }
    tx += 8;
    painter.drawText(QPoint(tx, l.voiceTailPos.y()), _formatTime(_message));
    painter.restore();
}

void MessageBubble::paintFile(QPainter& painter, const BubblePalette& palette) const
{
    const Layout& l = *_layout;
    const QPainterPath shape = bubblePath(l.bubble, _isMine);
    if (_isHighlighted)
        paintGlow(painter, shape, withAlpha(kAmber, 0.22), 18, 1.2);
    painter.fillPath(shape, _isMine ? palette.accentColor : palette.incomingBubbleColor);
    if (_isHighlighted) {
        painter.setPen(QPen(kAmber, 1.4));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
    }
    painter.save();
    painter.translate(l.bubble.topLeft());
    if (!l.nameText.isEmpty()) {
        painter.setFont(fontOf(12, QFont::Medium));
        painter.setPen(QColor::fromRgba(0xFF9E9E9E));
        painter.drawText(l.namePos, l.nameText);
    }
    const QColor fileColor = _getFileColor(l.displayName);
    QPainterPath card;
    card.addRoundedRect(QRectF(l.card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(card, _isMine ? withAlpha(palette.accentColor, 0.15) : QColor::fromRgba(0xFF1F1F1F));
    painter.setPen(QPen(withAlpha(fileColor, 0.3), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(card);
    QPainterPath tile;
    tile.addRoundedRect(l.tile, 10, 10);
    painter.fillPath(tile, withAlpha(fileColor, 0.15));
    painter.setFont(fontOf(22));
    painter.setPen(Qt::white);
    painter.drawText(l.tile, Qt::AlignCenter, _getFileIcon(l.displayName));
    const QFont nameFont = fontOf(14, QFont::Medium);
    painter.setFont(nameFont);
    painter.setPen(_isMine ? QColor(Qt::white) : palette.incomingTextColor);
    int y = l.fileNamePos.y();
    for (const auto& line : l.fileNameLines) {
        painter.drawText(QPoint(l.fileNamePos.x(), y + QFontMetrics(nameFont).ascent()), line);
        y += QFontMetrics(nameFont).height();
    }
    if (!l.sizeText.isEmpty()) {
        const QFont sizeFont = fontOf(12);
        painter.setFont(sizeFont);
        painter.setPen(_isMine ? withAlpha(Qt::white, 0.6) : QColor::fromRgba(0xFFBDBDBD));
        painter.drawText(QPoint(l.sizePos.x(), l.sizePos.y() + QFontMetrics(sizeFont).ascent()), l.sizeText);
    }
    BubbleIcons::paint(painter, BubbleIcons::Shape::CloudDownload, l.cloudIcon,
                       _isMine ? withAlpha(Qt::white, 0.6) : QColor::fromRgba(0xFF9E9E9E));
    paintFooter(painter, l.footerPos);
    painter.restore();
}

// ---- hits ----

MessageBubble::Hit MessageBubble::hitTest(QPoint point) const
{
    Hit hit;
    if (!_layout)
        return hit;
    const Layout& l = *_layout;
    if (!l.avatar.isNull() && l.avatar.contains(point))
        return {Hit::Target::Avatar, {}};
    if (!l.bubble.contains(point)) {
        hit.target = Hit::Target::Row;
        return hit;
    }
    const QPoint inner = point - l.bubble.topLeft();
    switch (l.kind) {
    case Kind::Voice:
        return {Hit::Target::Voice, {}};
    case Kind::File:
        if (l.card.contains(inner))
            return {Hit::Target::FileCard, {}};
        break;
    case Kind::Photo:
        if (l.picture.contains(inner))
            return {Hit::Target::Image, {}};
        [[fallthrough]];
    case Kind::Text:
    case Kind::Sticker:
        if (!l.quote.isNull() && l.quote.contains(inner))
            return {Hit::Target::Quote, {}};
        if (l.text) {
            const QPointF local = inner - l.textPos;
            for (int i = 0; i < l.text->lineCount(); ++i) {
                const QTextLine line = l.text->lineAt(i);
                if (local.y() < line.y() || local.y() >= line.y() + line.height())
                    continue;
                if (local.x() < 0 || local.x() > line.naturalTextWidth())
                    break;
                const int cursor = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
                for (int r = 0; r < l.linkRanges.size(); ++r) {
                    const auto [start, length] = l.linkRanges.at(r);
                    if (cursor >= start && cursor < start + length)
                        return {Hit::Target::Link, l.linkTargets.at(r)};
                }
                break;
            }
        }
        break;
    case Kind::Deleted:
        break;
    }
    hit.target = Hit::Target::Row;
    return hit;
}

void MessageBubble::activate(const Hit& hit) const
{
    if (!_actions)
        return;
    MessageBubbleActions& a = *_actions;
    switch (hit.target) {
    case Hit::Target::Avatar:
        if (_sender)
            _showProfile(*_sender);
        break;
    case Hit::Target::Quote:
        a.onReplyTap(_message.replyToId, _message.replyToContent, _message.replyToSender);
        break;
    case Hit::Target::Link:
        a.onLinkTap(hit.link);
        break;
    case Hit::Target::Image:
        a.onImageTap(_message.content, _message.imageCaption);
        break;
    case Hit::Target::FileCard: {
        if (!_message.fileUrl)
            break;
        const QString name = _message.fileName.value_or(QStringLiteral("Файл"));
        if (fileExtension(name) == QLatin1String("pdf"))
            a.onOpenPdf(*_message.fileUrl, name);
        else
            a.onDownloadFile(*_message.fileUrl, name);
        break;
    }
    case Hit::Target::Voice:
        if (_message.voiceUrl)
            a.onPlayVoice(*_message.voiceUrl);
        break;
    case Hit::Target::None:
    case Hit::Target::Row:
        break;
    }
}

} // namespace nelvik::app
