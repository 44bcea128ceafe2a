/*
 * Lays out, paints and hit-tests a photo or sticker bubble. layout() builds a Layout (head,
 * picture box, optional caption, footer position) that paint() dereferences, so it must run first;
 * dropLayout() discards it together with the sticker animation and the cached scaled still.
 * Pictures are requested from BubbleImageStore during layout, paint and setOnScreen. Painting
 * draws whichever is ready: the animation frame, the loaded image, a broken-picture icon or a
 * progress ring. A sticker's animation is created in setOnScreen() once its picture has loaded,
 * and advanceAnimation() moves it only while on screen.
 */
#include "widgets/message_bubble/picture_bubble_content.h"

#include "widgets/message_bubble/bubble_footer.h"
#include "widgets/message_bubble/bubble_icons.h"
#include "widgets/message_bubble/bubble_image_store.h"
#include "widgets/message_bubble/bubble_painting.h"
#include "widgets/message_bubble/sticker_animation.h"
#include "nelvik/core/clock.h"

#include <QPainter>

#include <algorithm>

namespace nelvik::app {

using namespace bubble_painting;

namespace {

std::int64_t nowMs()
{
    // The clock counts microseconds; StickerAnimation is given milliseconds.
    return Clock::instance().nowMicrosSinceEpoch() / 1000;
}

// `fitted` keeps a sticker's still picture scaled for its box, so that a repaint only copies it.
void paintPicture(QPainter& painter, const QString& url, const QRect& box, bool cover, double radius, bool sticker,
                  const StickerAnimation* animation, QImage* fitted, const BubblePalette& palette)
{
    const auto& entry = BubbleImageStore::instance().request(url);
    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(box, radius, radius);
    // The animation frame is drawn without the rounded clip, which only a loaded still uses.
    if (animation && !animation->frame().isNull()) {
        // The frame is already fitted to the box in device pixels: drawn as it is.
        QImage frame = animation->frame();
        // The frame is in device pixels; for example, a 280-wide animation box in a 140-wide
        // logical box gives ratio 2, so it is drawn 140 wide and centred. The ratio never drops
        // below 1, and max(1, …) keeps an empty box from dividing by zero.
        const qreal ratio = std::max<qreal>(1.0, qreal(animation->box().width()) / std::max(1, box.width()));
        frame.setDevicePixelRatio(ratio);
        const QSizeF size = QSizeF(frame.size()) / ratio;
        painter.drawImage(QPointF(box.left() + (box.width() - size.width()) / 2, box.top() + (box.height() - size.height()) / 2),
                          frame);
    } else if (entry.state == BubbleImageStore::State::Loaded) {
        painter.setClipPath(clip);
        const QSize source = entry.image.size();
        QRectF target = box;
        QRectF from(QPointF(0, 0), source);
        if (cover) {
            // Cover: the source is scaled to fill the box, then only its centred visible part is
            // taken. For a 400×200 source in a 200×200 box, scaled is 400×200, so from = (100, 0,
            // 200, 200).
            const QSizeF scaled = QSizeF(source).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
            from = QRectF((scaled.width() - box.width()) / 2 * source.width() / scaled.width(),
                          (scaled.height() - box.height()) / 2 * source.height() / scaled.height(),
                          box.width() * source.width() / scaled.width(),
                          box.height() * source.height() / scaled.height());
        } else {
            // Contain: the whole source is shrunk into the box and centred, leaving margins on one
            // axis.
            const QSizeF fitted = QSizeF(source).scaled(box.size(), Qt::KeepAspectRatio);
            target = QRectF(box.left() + (box.width() - fitted.width()) / 2,
                            box.top() + (box.height() - fitted.height()) / 2, fitted.width(), fitted.height());
        }
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const QSize device = (target.size() * ratio).toSize();
        // Only a sticker passes `fitted`; it is rescaled only when the device size changes, so
        // later repaints just copy it.
        if (fitted && !cover && !device.isEmpty()) {
            if (fitted->size() != device) {
                *fitted = entry.image.scaled(device, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                fitted->setDevicePixelRatio(ratio);
            }
            painter.drawImage(target.topLeft(), *fitted);
        } else {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, entry.image, from);
        }
    } else if (entry.state == BubbleImageStore::State::Failed) {
        painter.fillPath(clip, palette.pictureGround);
        BubbleIcons::paint(painter, BubbleIcons::Shape::BrokenImage,
                           QRectF(box.center().x() - 16, box.center().y() - 16, 32, 32), palette.brokenPicture);
    } else {
        // A loading sticker keeps a clear ground; a photo shows the picture ground behind the
        // ring.
        if (!sticker)
            painter.fillPath(clip, palette.pictureGround);
        // A ring that fills by the bytes received, or a quarter arc while the size is unknown.
        const QRectF ring(box.center().x() - 14, box.center().y() - 14, 28, 28);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette.pictureRing, 3, Qt::SolidLine, Qt::RoundCap));
        // Spans are in sixteenths of a degree: 50 of 100 bytes gives 2880, a half turn. The
        // negative span runs clockwise from twelve o'clock, and at least 10° is drawn.
        const int span = entry.total > 0 ? int(360.0 * 16 * entry.received / entry.total) : 90 * 16;
        painter.drawArc(ring, 90 * 16, -std::max(span, 16 * 10));
    }
    painter.restore();
}

} // namespace

PictureBubbleContent::PictureBubbleContent(const BubbleMessage& subject, bool sticker)
    : BubbleContent(subject), _sticker(sticker)
{
}

PictureBubbleContent::~PictureBubbleContent() = default;

void PictureBubbleContent::dropLayout()
{
    _layout.reset();
    _animation.reset();
    _fitted = QImage();
}

void PictureBubbleContent::setOnScreen(bool onScreen, qreal devicePixelRatio)
{
    if (!_sticker)
        return;
    // Resuming happens only on the change from off screen to on screen, not on every repeated
    // call.
    const bool resumed = onScreen && !_onScreen;
    _onScreen = onScreen;
    if (!onScreen)
        return;
    // The animation box is in device pixels, so a new pixel ratio (for example, after a move to
    // another screen) rebuilds the animation.
    const QSize box = QSize(kStickerEdge, kStickerEdge) * std::max<qreal>(1.0, devicePixelRatio);
    if (_animation && _animation->box() != box)
        _animation.reset();
    if (_animation) {
        if (resumed)
            _animation->resume(nowMs());
        return;
    }
    const auto& entry = BubbleImageStore::instance().request(_subject.message.content);
    // Without loaded animation data there is nothing to play yet; a later call retries.
    if (entry.state != BubbleImageStore::State::Loaded || !entry.animation)
        return;
    if (std::max(entry.image.width(), entry.image.height()) > kMaxAnimatedEdge)
        return;
    _animation = std::make_unique<StickerAnimation>(entry.animation, box, nowMs());
}

bool PictureBubbleContent::advanceAnimation(std::int64_t now)
{
    // Off screen, the animation keeps its frame and reports no change.
    return _onScreen && _animation && _animation->advance(now);
}

QStringList PictureBubbleContent::pictureUrls() const
{
    if (_subject.message.content.isEmpty())
        return {};
    return {_subject.message.content};
}

QSize PictureBubbleContent::layout(int maxWidth)
{
    auto layout = std::make_unique<Layout>();
    Layout& l = *layout;
    const Message& message = _subject.message;
    const bool photo = !_sticker;
    // Photos get a 4-pixel padding; a sticker has none, so its picture touches the bubble's edges.
    const int p = _sticker ? 0 : 4;
    const int inset = photo ? 6 : 0; // texts in a photo bubble keep off the edge
    const int innerMax = maxWidth - 2 * p;
    int contentWidth = 0;
    // head.layout returns the y below the name and quote and widens contentWidth to fit them.
    int y = l.head.layout(_subject, p, inset, innerMax, p, true, contentWidth);
    if (_sticker) {
        l.picture = QRect(p, y, 140, 140);
        contentWidth = std::max(contentWidth, 140);
        y += 140;
    } else {
        int height = 200;
        // Until the picture loads, the photo is 200 high; invalidate() on the bubble lets a later
        // layout use the real proportions.
        const auto& entry = BubbleImageStore::instance().request(message.content);
        if (entry.state == BubbleImageStore::State::Loaded && entry.image.width() > 0)
            height = std::clamp(innerMax * entry.image.height() / entry.image.width(), 80, 420);
        l.picture = QRect(p, y, innerMax, height);
        contentWidth = innerMax;
        y += height;
        if (message.imageCaption && !message.imageCaption->isEmpty()) {
            l.caption = std::make_unique<QTextLayout>(*message.imageCaption, fontOf(14));
            const QSizeF size = wrap(*l.caption, innerMax - 2 * inset);
            y += 6;
            l.captionPos = QPoint(p + inset, y);
            y += int(size.height());
        }
    }
    y += 4;
    const int footerWidth = BubbleFooter::width(_subject);
    // The bubble is at least wide enough for the footer and its insets, and never wider than
    // maxWidth.
    contentWidth = std::max(contentWidth, footerWidth + 2 * inset);
    const int bubbleWidth = std::min(maxWidth, contentWidth + 2 * p);
    // Own messages put the footer at the right edge; others put it at the left.
    l.footerPos = QPoint(_subject.isMine ? bubbleWidth - p - inset - footerWidth : p + inset, y);
    y += BubbleFooter::height() + (_sticker ? 0 : p);
    // A photo without a caption gets 2 more pixels below the footer.
    if (photo && !l.caption)
        y += 2;
    // Alignment needs the final bubbleWidth, so it is done last; an own sticker's picture moves to
    // the right edge.
    if (_subject.isMine) {
        l.head.alignRight(bubbleWidth, p, inset);
        if (_sticker)
            l.picture.moveLeft(bubbleWidth - 140);
    }
    // The new layout replaces the old one only once it is complete.
    _layout = std::move(layout);
    return {bubbleWidth, y};
}

void PictureBubbleContent::paint(QPainter& painter, const QRect& bubble, const BubblePalette& palette) const
{
    const Layout& l = *_layout;
    const bool mine = _subject.isMine;
    const double t = _subject.highlightAmount;
    const BubblePalette::Side& side = palette.side(mine);
    std::optional<QColor> ground; // a sticker has none
    QPainterPath shape;
    if (_sticker) {
        shape.addRect(bubble);
    } else {
        shape = bubblePath(bubble, mine);
        ground = mix(side.ground, side.highlightGround, t);
    }
    paintGround(painter, shape, ground, t, palette.highlightFrame);
    // A sticker keeps its clear ground while highlighted, so its texts keep their inks.
    const double onAmber = ground ? t : 0.0;
    painter.save();
    painter.translate(bubble.topLeft());
    l.head.paint(painter, mine, palette, onAmber);
    // Photos are cropped to cover a box with 12-pixel corners; stickers are contained, square and
    // may animate.
    paintPicture(painter, _subject.message.content, l.picture, !_sticker, _sticker ? 0 : 12, _sticker,
                 _sticker ? _animation.get() : nullptr, _sticker ? &_fitted : nullptr, palette);
    if (l.caption) {
        painter.setPen(mix(side.text, side.highlightText, onAmber));
        l.caption->draw(&painter, l.captionPos);
    }
    BubbleFooter::paint(painter, l.footerPos, _subject, palette, onAmber, _sticker);
    painter.restore();
}

BubbleHit PictureBubbleContent::hitTest(QPoint inner) const
{
    using T = BubbleHit::Target;
    // Without a layout nothing inside can be hit, so the whole row answers. A sticker's picture is
    // never an Image target.
    if (!_layout)
        return {T::Row, {}};
    if (!_sticker && _layout->picture.contains(inner))
        return {T::Image, {}};
    if (_layout->head.quoteContains(inner))
        return {T::Quote, {}};
    return {T::Row, {}};
}

} // namespace nelvik::app
