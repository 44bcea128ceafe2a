#pragma once
// A photo (a picture filling the bubble, its caption below) or a sticker (a 140 × 140 picture
// on no ground), with the author's name, the quote of a reply and the footer. Pictures come
// from BubbleImageStore as painting needs them; animated stickers will be drawn here.

#include "widgets/message_bubble/bubble_content.h"
#include "widgets/message_bubble/bubble_head.h"

#include <QTextLayout>

#include <memory>

namespace nelvik::app {

class PictureBubbleContent final : public BubbleContent {
public:
    PictureBubbleContent(const BubbleMessage& subject, bool sticker);
    ~PictureBubbleContent() override;

    QSize layout(int maxWidth) override;
    void dropLayout() override { _layout.reset(); }
    void paint(QPainter& painter, const QRect& bubble, const BubblePalette& palette) const override;
    BubbleHit hitTest(QPoint inBubble) const override;
    QStringList pictureUrls() const override;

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
};

} // namespace nelvik::app
