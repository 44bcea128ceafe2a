#pragma once
// The contract between a bubble's frame and the content of one kind of message: the frame
// places the row (avatar, bubble) and asks its content only for the bubble's size, its paint
// and what a point hits. A content keeps what layout() built until dropLayout().

#include "widgets/message_bubble/bubble_message.h"
#include "widgets/message_bubble/bubble_palette.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QRegion>
#include <QString>
#include <QStringList>

#include <cstdint>

class QPainter;

namespace nelvik::app {

struct BubbleHit {
    enum class Target { None, Row, Avatar, Quote, Link, Image, FileCard, Voice };
    Target target = Target::None;
    QString link; // the target URL of a link
};

class BubbleContent {
public:
    explicit BubbleContent(const BubbleMessage& subject) : _subject(subject) {}
    virtual ~BubbleContent() = default;
    BubbleContent(const BubbleContent&) = delete;
    BubbleContent& operator=(const BubbleContent&) = delete;

    // Lays the content out for a bubble at most `maxWidth` wide; returns the bubble's size.
    virtual QSize layout(int maxWidth) = 0;
    // Frees what layout() keeps for painting and hits.
    virtual void dropLayout() = 0;
    // Paints the ground and the content of the bubble at `bubble`; only after layout().
    virtual void paint(QPainter& painter, const QRect& bubble, const BubblePalette& palette) const = 0;
    // What a point relative to the bubble's top left hits; Row where nothing of its own is.
    virtual BubbleHit hitTest(QPoint) const { return {BubbleHit::Target::Row, {}}; }
    // Pictures whose arrival changes this content.
    virtual QStringList pictureUrls() const { return {}; }
    // Takes out of `page` what the ground of the bubble at `bubble` covers whole, drawn by a
    // painter that maps whole pixels: the page need not be painted there first. None here.
    virtual void takeCoveredGround(QRegion& /*page*/, const QRect& /*bubble*/, const BubblePalette&) const {}
    // How far below the bubble's top the part begins that looks the same whether the author's
    // name and the avatar show or not (clear of the round top corners), at one bubble width;
    // -1 when the kind does not say.
    virtual int steadyTop() const { return -1; }

    // Animation: a content plays only while its row is in sight (the list says so at each paint
    // and when rows leave it); off screen it pauses, and dropLayout() frees what it played.
    virtual void setOnScreen(bool /*onScreen*/, qreal /*devicePixelRatio*/) {}
    // Moves a playing animation on to `nowMs`; true when what it paints has changed.
    virtual bool advanceAnimation(std::int64_t /*nowMs*/) { return false; }
    virtual bool isAnimating() const { return false; }

protected:
    const BubbleMessage& _subject;
};

} // namespace nelvik::app
