/*
 * Models one chat row: a MessageBubble keeps the message with its sender and flags, picks a
 * content object for the message's kind, and frames that content's bubble with margins and an
 * optional avatar. heightFor() lays the row out and caches the result by row and window width.
 * paint(), bubbleRect(), hitTest() and paintedRect() read that layout, and paint() builds it
 * itself when it is missing. Taps go through hitTest() and activate(), and the context menu goes
 * through menuEntries(); all of them end in calls on the shared MessageBubbleActions, which may be
 * null.
 */
#include "widgets/message_bubble/message_bubble.h"

#include "widgets/message_bubble/bubble_footer.h"
#include "widgets/message_bubble/bubble_icons.h"
#include "widgets/message_bubble/bubble_image_store.h"
#include "widgets/message_bubble/bubble_painting.h"
#include "widgets/message_bubble/deleted_bubble_content.h"
#include "widgets/message_bubble/file_bubble_content.h"
#include "widgets/message_bubble/picture_bubble_content.h"
#include "widgets/message_bubble/text_bubble_content.h"
#include "widgets/message_bubble/voice_bubble_content.h"
#include "toolkit/popup_menu.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <functional>

namespace nelvik::app {

using namespace bubble_painting;

namespace {

// Photos and stickers share one content class, told apart by its flag; Text, and any value not
// listed, falls through to a text bubble.
std::unique_ptr<BubbleContent> contentFor(MessageBubble::Kind kind, const BubbleMessage& subject)
{
    using K = MessageBubble::Kind;
    switch (kind) {
    case K::File:
        return std::make_unique<FileBubbleContent>(subject);
    case K::Voice:
        return std::make_unique<VoiceBubbleContent>(subject);
    case K::Deleted:
        return std::make_unique<DeletedBubbleContent>(subject);
    case K::Photo:
    case K::Sticker:
        return std::make_unique<PictureBubbleContent>(subject, kind == K::Sticker);
    case K::Text:
        break;
    }
    return std::make_unique<TextBubbleContent>(subject);
}

} // namespace

MessageBubble::MessageBubble(Message message, std::optional<User> sender, bool isMine, bool isGroupChat,
                             std::shared_ptr<MessageBubbleActions> actions, bool isHighlighted, bool showAvatar)
    : _subject{std::move(message), std::move(sender), isMine, isGroupChat, isHighlighted, showAvatar},
      _actions(std::move(actions)), _content(contentFor(kindOf(_subject.message), _subject)), _serial([] {
          // One counter is shared by all bubbles, so each new bubble gets the next serial,
          // starting at 1.
          static std::uint64_t made = 0;
          return ++made;
      }())
{
    // The time is formatted once here, not on each paint.
    _subject.time = BubbleFooter::_formatTime(_subject.message);
    _subject.highlightAmount = isHighlighted ? 1.0 : 0.0;
}

MessageBubble::~MessageBubble() = default;

MessageBubble::Kind MessageBubble::kindOf(const Message& message)
{
    // Order matters: a file stays a file even when deleted, a deleted voice message becomes
    // Deleted, and deletion wins over sticker and image.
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

QString MessageBubble::cutWithEllipsis(const QString& text, int limit)
{
    if (text.size() <= limit)
        return text;
    qsizetype cut = limit;
    // The limit counts UTF-16 units. When the cut would split a surrogate pair it steps back one,
    // so with limit 5 and a pair at indices 4 and 5 only 4 units stay. text.at(cut) exists because
    // the text is longer than the limit.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate() && text.at(cut).isLowSurrogate())
        --cut;
    return text.left(cut) + QStringLiteral("...");
}

QString MessageBubble::initialOf(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("?");
    // Takes two units when the name begins with a surrogate pair, so such a character is kept
    // whole; an empty name gives "?".
    const qsizetype length = name.size() > 1 && name.at(0).isHighSurrogate() && name.at(1).isLowSurrogate() ? 2 : 1;
    return name.left(length).toUpper();
}

int MessageBubble::maxBubbleWidth(Kind kind, int rowWidth, int windowWidth)
{
    // Stickers may use 80% of the window, voice 60% and the rest 65%, but never more than the row
    // leaves beside the margins and avatar, nor less than 60. A 1000 px window gives a voice
    // bubble 600 px when the row allows it.
    const double share = kind == Kind::Sticker ? 0.8 : kind == Kind::Voice ? 0.6 : 0.65;
    const int paneLimit = rowWidth - 2 * kRowMargin - kAvatarColumn;
    return std::max(60, std::min(int(windowWidth * share), paneLimit));
}

// ---- menu ----

QList<MessageMenuEntry> MessageBubble::menuEntriesFor(const Message& message, bool isMine)
{
    using A = MessageMenuEntry::Action;
    // The list order is the menu order. Copy, Reply, Forward and Pin always appear, Edit only for
    // own editable messages, and Delete only for own ones, with a red label.
    QList<MessageMenuEntry> entries;
    entries.append({A::Copy, QStringLiteral("Копировать"), QColor::fromRgba(0xFF2196F3)});
    if (isMine && message.canEditText())
        entries.append({A::Edit, QStringLiteral("Изменить"), QColor::fromRgba(0xFFFF9800)});
    entries.append({A::Reply, QStringLiteral("Ответить"), QColor::fromRgba(0xFF4CAF50)});
    entries.append({A::Forward, QStringLiteral("Переслать"), QColor::fromRgba(0xFF9C27B0)});
    entries.append({A::Pin, QStringLiteral("Закрепить"), QColor::fromRgba(0xFFFF5252)});
    if (isMine)
        entries.append({A::Delete, QStringLiteral("Удалить"), kDestructiveRed, true});
    return entries;
}

QList<MessageMenuEntry> MessageBubble::menuEntries() const
{
    return menuEntriesFor(_subject.message, _subject.isMine);
}

namespace {

void runMenuAction(const Message& message, MessageBubbleActions* actions, MessageMenuEntry::Action action)
{
    // Without an actions object every choice does nothing.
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
    // Reached only for a value outside the enum.
    return BubbleIcons::Shape::Copy;
}

} // namespace

void MessageBubble::choose(MessageMenuEntry::Action action) const
{
    // Acts on the message as it stands now, whereas the context menu acts on its own copy.
    runMenuAction(_subject.message, _actions.get(), action);
}

void MessageBubble::_showContextMenu(QPoint globalPosition, QWidget* parent) const
{
    QList<PopupMenuItem> items;
    for (const auto& entry : menuEntries()) {
        PopupMenuItem item;
        // The action travels as its integer in text, and the finished handler turns it back with
        // toInt.
        item.value = QString::number(int(entry.action));
        item.label = entry.label;
        // White stands for the theme's ink, so the menu reads on a light ground as well.
        const QColor ink = entry.color == QColor(Qt::white) ? ThemeStyles::current().onSurface : entry.color;
        item.icon = BubbleIcons::icon(shapeOf(entry.action), ink, 18);
        item.iconColor = ink;
        item.labelColor = entry.redLabel ? kDestructiveRed : ThemeStyles::current().onSurface;
        items.append(item);
    }
    PopupMenu* menu = PopupMenu::open(parent, globalPosition, items);
    // When no menu opens, nothing is connected and no action can run.
    if (!menu)
        return;
    // The menu outlives a rebuild of this row, so it keeps its own copy of the message.
    QObject::connect(menu, &PopupMenu::finished, menu,
                     [message = _subject.message, actions = _actions](std::optional<QString> value) {
                         // An empty value means the menu closed without a choice.
                         if (value)
                             runMenuAction(message, actions.get(), MessageMenuEntry::Action(value->toInt()));
                     });
}

void MessageBubble::_showProfile(const User& user) const
{
    if (_actions)
        _actions->onShowProfile(user);
}

// ---- layout ----

QStringList MessageBubble::pictureUrls() const
{
    QStringList urls = _content->pictureUrls();
    const auto& sender = _subject.sender;
    // The avatar is requested only when it is shown and its url is not empty.
    if (_subject.showAvatar && sender && sender->avatarUrl && !sender->avatarUrl->isEmpty())
        urls << *sender->avatarUrl;
    return urls;
}

void MessageBubble::setShowAvatar(bool showAvatar)
{
    if (_subject.showAvatar == showAvatar)
        return;
    _subject.showAvatar = showAvatar;
    _laidOut = false;
    // Lays out at once only when a row width is known; otherwise the next heightFor or paint does
    // it.
    if (_cachedRowWidth > 0)
        buildLayout(_cachedRowWidth, _cachedWindowWidth);
}

void MessageBubble::invalidate()
{
    // Forgetting the widths makes the next heightFor rebuild, even for the same widths.
    _cachedRowWidth = -1;
    _cachedWindowWidth = -1;
    dropLayout();
}

// Frees the content's layout but keeps the cached widths and height, so heightFor still answers
// from the cache and the next paint rebuilds.
void MessageBubble::dropLayout()
{
    _content->dropLayout();
    _laidOut = false;
}

int MessageBubble::heightFor(int rowWidth, int windowWidth, const BubblePalette&)
{
    // The palette plays no part; only a change of either width rebuilds.
    if (rowWidth == _cachedRowWidth && windowWidth == _cachedWindowWidth)
        return _cachedHeight;
    buildLayout(rowWidth, windowWidth);
    return _cachedHeight;
}

QRect MessageBubble::bubbleRect() const
{
    return _laidOut ? _bubble : QRect();
}

QRect MessageBubble::paintedRect() const
{
    if (!_laidOut)
        return {};
    // The highlighted ground's glow: rings out to half its 18 px blur beyond the outline.
    const int glow = _subject.highlightAmount > 0 || _subject.isHighlighted ? kHighlightGlowReach : 0;
    return (_bubble.adjusted(-glow, -glow, glow, glow)) | _avatar;
}

QRect MessageBubble::steadyPart() const
{
    // A negative steadyTop, or one at or past the bubble's height, gives an empty rect.
    const int top = _laidOut ? _content->steadyTop() : -1;
    if (top < 0 || top >= _bubble.height())
        return {};
    return QRect(_bubble.x(), _bubble.y() + top, _bubble.width(), _bubble.height() - top);
}

void MessageBubble::buildLayout(int rowWidth, int windowWidth)
{
    const Kind k = kind();
    const bool mine = _subject.isMine;
    const bool avatarShown = _subject.showAvatar && _subject.sender.has_value();
    int avatarSpace = 0;
    // A shown avatar takes its column. With avatars off the column stays reserved, narrowed to 38
    // only for incoming voice. An avatar that is on but has no sender leaves no space.
    if (avatarShown)
        avatarSpace = kAvatarColumn;
    else if (!_subject.showAvatar)
        avatarSpace = (!mine && k == Kind::Voice) ? 38 : kAvatarColumn;

    const QSize bubbleSize = _content->layout(maxBubbleWidth(k, rowWidth, windowWidth));

    // Row frame: margins, avatar slot, bubble; the avatar sits at the bubble's bottom.
    const int rowHeight = std::max(bubbleSize.height(), avatarShown ? kAvatarSize : 0) + 4;
    // This keeps 2 px above and below, with the bubble's bottom on the avatar's: a 30 px bubble
    // beside an avatar 6 px taller starts 8 px down and ends where the avatar does.
    const int bubbleTop = 2 + (rowHeight - 4 - bubbleSize.height());
    int bubbleLeft;
    _avatar = QRect();
    if (mine) {
        // Own rows run from the right: margin, avatar space, then the bubble; other rows mirror
        // this from the left.
        bubbleLeft = rowWidth - kRowMargin - avatarSpace - bubbleSize.width();
        if (avatarShown)
            _avatar = QRect(rowWidth - kRowMargin - kAvatarSize, rowHeight - 2 - kAvatarSize, kAvatarSize, kAvatarSize);
    } else {
        bubbleLeft = kRowMargin + avatarSpace;
        if (avatarShown)
            _avatar = QRect(kRowMargin, rowHeight - 2 - kAvatarSize, kAvatarSize, kAvatarSize);
    }
    _bubble = QRect(QPoint(bubbleLeft, bubbleTop), bubbleSize);
    _laidOut = true;
    _cachedRowWidth = rowWidth;
    _cachedWindowWidth = windowWidth;
    _cachedHeight = rowHeight;
}

// ---- painting ----

void MessageBubble::paint(QPainter& painter, QPoint origin, const BubblePalette& palette)
{
    if (!_laidOut)
        buildLayout(_cachedRowWidth > 0 ? _cachedRowWidth : 600, _cachedWindowWidth > 0 ? _cachedWindowWidth : 1280);
    painter.save();
    painter.translate(origin);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The avatar comes first, then the content, both in row coordinates shifted to origin; save
    // and restore leave the caller's painter as it was.
    paintAvatar(painter, palette);
    _content->paint(painter, _bubble, palette);
    painter.restore();
}

namespace {

// The avatars in sight are a few pictures drawn again on every paint: each is drawn once into a
// picture of its own (a bounded number of them) and copied from there while the painter maps
// whole pixels.
void paintKeptAvatar(QPainter& painter, const QRect& box, const QString& key, const std::function<void(QPainter&, const QRect&)>& draw)
{
    // A scaled, turned or fractional painter would not match a copied picture, so it draws
    // directly.
    if (!mapsWholePixels(painter)) {
        draw(painter, box);
        return;
    }
    const int ratio = wholePixelRatio(painter);
    // Shared by all bubbles. The key adds the box size and pixel ratio, so one avatar at two sizes
    // or on two screens keeps two pictures.
    static QHash<QString, QImage> kept;
    constexpr qsizetype kMaxKept = 256;
    const QString fullKey = key + QLatin1Char('/') + QString::number(box.width()) + QLatin1Char('x')
        + QString::number(box.height()) + QLatin1Char('@') + QString::number(ratio);
    auto found = kept.constFind(fullKey);
    if (found == kept.cend()) {
        if (kept.size() >= kMaxKept)
            kept.clear();
        QImage picture(box.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter into(&picture);
        // The picture gets the same render hints as the target, so it looks as a direct draw
        // would.
        into.setRenderHints(painter.renderHints());
        draw(into, QRect(QPoint(0, 0), box.size()));
        into.end();
        found = kept.insert(fullKey, picture);
    }
    painter.drawImage(box.topLeft(), *found);
}

QString colourKey(const QColor& color)
{
    // ARGB in hex, so colours that differ only in alpha get different keys.
    return QString::number(color.rgba(), 16);
}

} // namespace

void MessageBubble::paintAvatar(QPainter& painter, const BubblePalette& palette) const
{
    const auto& sender = _subject.sender;
    if (_avatar.isNull() || !sender)
        return;
    const QColor ground = palette.avatarGround;
    const auto circleIn = [](const QRect& box) {
        QPainterPath circle;
        circle.addEllipse(box);
        return circle;
    };
    if (sender->avatarUrl && !sender->avatarUrl->isEmpty()) {
        const auto& entry = BubbleImageStore::instance().request(*sender->avatarUrl);
        if (entry.state == BubbleImageStore::State::Loaded) {
            const QImage& image = entry.image;
            // The key holds the image's cacheKey and the ground, so a new image or ground makes a
            // new picture.
            paintKeptAvatar(painter, _avatar,
                            QStringLiteral("picture/") + QString::number(image.cacheKey()) + QLatin1Char('/') + colourKey(ground),
                            [&](QPainter& p, const QRect& box) {
                                const QPainterPath circle = circleIn(box);
                                p.fillPath(circle, ground);
                                p.save();
                                p.setClipPath(circle);
                                p.setRenderHint(QPainter::SmoothPixmapTransform);
                                // Scaled to cover the whole circle, centred on it, and clipped to
                                // it.
                                const QSizeF scaled = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
                                p.drawImage(QRectF(box.center().x() - scaled.width() / 2 + 0.5,
                                                   box.center().y() - scaled.height() / 2 + 0.5, scaled.width(), scaled.height()),
                                            image);
                                p.restore();
                            });
            return;
        }
        // While loading, only the ground circle shows; any other state falls through to the
        // initial.
        if (entry.state == BubbleImageStore::State::Loading) {
            painter.fillPath(circleIn(_avatar), ground);
            return;
        }
    }
    const QString initial = initialOf(sender->name);
    const QColor ink = palette.avatarInk;
    // The font family is part of the key, so a change of font draws the initial afresh.
    paintKeptAvatar(painter, _avatar,
                    QStringLiteral("initial/") + initial + QLatin1Char('/') + colourKey(ground) + QLatin1Char('/') + colourKey(ink)
                        + QLatin1Char('/') + fontOf(15, QFont::DemiBold).family(),
                    [&](QPainter& p, const QRect& box) {
                        p.fillPath(circleIn(box), ground);
                        p.setPen(ink);
                        p.setFont(fontOf(15, QFont::DemiBold));
                        p.drawText(box, Qt::AlignCenter, initial);
                    });
}

// ---- hits ----

MessageBubble::Hit MessageBubble::hitTest(QPoint point) const
{
    // Before any layout there is nothing to hit, and a default Hit comes back.
    if (!_laidOut)
        return {};
    // The avatar is tested before the bubble, and the content receives the point relative to the
    // bubble's top left.
    if (!_avatar.isNull() && _avatar.contains(point))
        return {Hit::Target::Avatar, {}};
    if (!_bubble.contains(point))
        return {Hit::Target::Row, {}};
    return _content->hitTest(point - _bubble.topLeft());
}

void MessageBubble::activate(const Hit& hit) const
{
    if (!_actions)
        return;
    MessageBubbleActions& a = *_actions;
    const Message& message = _subject.message;
    switch (hit.target) {
    case Hit::Target::Avatar:
        if (_subject.sender)
            _showProfile(*_subject.sender);
        break;
    case Hit::Target::Quote:
        a.onReplyTap(message.replyToId, message.replyToContent, message.replyToSender);
        break;
    case Hit::Target::Link:
        a.onLinkTap(hit.link);
        break;
    case Hit::Target::Image:
        a.onImageTap(message.content, message.imageCaption);
        break;
    case Hit::Target::FileCard: {
        // A file without a url does nothing. Otherwise the extension of its shown name decides: a
        // pdf opens and anything else downloads, so a nameless file, shown as "Файл", downloads.
        if (!message.fileUrl)
            break;
        const QString name = FileBubbleContent::displayName(message);
        if (FileBubbleContent::fileExtension(name) == QLatin1String("pdf"))
            a.onOpenPdf(*message.fileUrl, name, message.fileSize);
        else
            a.onDownloadFile(*message.fileUrl, name, message.fileSize);
        break;
    }
    case Hit::Target::Voice:
        // A tap on a voice bubble needs its voiceUrl.
        if (message.voiceUrl)
            a.onPlayVoice(*message.voiceUrl);
        break;
    case Hit::Target::None:
    case Hit::Target::Row:
        break;
    }
}

} // namespace nelvik::app
