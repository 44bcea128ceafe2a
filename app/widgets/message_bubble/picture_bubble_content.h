#pragma once
// A photo (a picture filling the bubble, its caption below) or a sticker (a 140 × 140 picture
// on no ground), with the author's name, the quote of a reply and the footer. Pictures come
// from BubbleImageStore as painting needs them; an animated sticker plays while it is on
// screen.

#include "widgets/message_bubble/bubble_content.h"
#include "widgets/message_bubble/bubble_head.h"

#include <QImage>
#include <QTextLayout>

#include <memory>

namespace nelvik::app {

class StickerAnimation;

class PictureBubbleContent final : public BubbleContent {
public:
    PictureBubbleContent(const BubbleMessage& subject, bool sticker);
    ~PictureBubbleContent() override;

    QSize layout(int maxWidth) override;
    void dropLayout() override;
    void paint(QPainter& painter, const QRect& bubble, const BubblePalette& palette) const override;
    BubbleHit hitTest(QPoint inBubble) const override;
    QStringList pictureUrls() const override;
    void setOnScreen(bool onScreen, qreal devicePixelRatio) override;
    bool advanceAnimation(std::int64_t nowMs) override;
    bool isAnimating() const override { return _onScreen && _animation; }

    static constexpr int kStickerEdge = 140;
    // Bigger animations stay on their first frame: every frame would cost its full size.
    static constexpr int kMaxAnimatedEdge = 1024;

private:
    struct Layout {
        BubbleHead head;
        QRect picture;
        std::unique_ptr<QTextLayout> caption;
        QPoint captionPos;
        QPoint footerPos;
    };
    bool _sticker;
    std::unique_ptr<Layout> _layout;
    bool _onScreen = false;
    std::unique_ptr<StickerAnimation> _animation;
    mutable QImage _fitted; // the still sticker scaled for its box
};

} // namespace nelvik::app
