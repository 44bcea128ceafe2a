#pragma once
// A deleted message (also a deleted voice message): a delete icon and "Сообщение удалено" in
// fixed greys, with no name, quote, footer or highlight.

#include "widgets/message_bubble/bubble_content.h"

namespace nelvik::app {

class DeletedBubbleContent final : public BubbleContent {
public:
    using BubbleContent::BubbleContent;

    QSize layout(int maxWidth) override;
    void dropLayout() override {}
    void paint(QPainter& painter, const QRect& bubble, const BubblePalette& palette) const override;
};

} // namespace nelvik::app
