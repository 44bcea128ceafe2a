#pragma once
// A text message: the author's name, the quote of a reply, the text with its links found and
// coloured, and the footer.

#include "widgets/message_bubble/bubble_content.h"
#include "widgets/message_bubble/bubble_head.h"

#include <QList>
#include <QPair>
#include <QTextLayout>

#include <memory>
#include <optional>

namespace nelvik::app {

struct RichTextSegment {
    QString text;
    std::optional<QString> linkTarget; // set on links
};

class TextBubbleContent final : public BubbleContent {
public:
    using BubbleContent::BubbleContent;
    ~TextBubbleContent() override;

    QSize layout(int maxWidth) override;
    void dropLayout() override { _layout.reset(); }
    void paint(QPainter& painter, const QRect& bubble, const BubblePalette& palette) const override;
    BubbleHit hitTest(QPoint inBubble) const override;
    void takeCoveredGround(QRegion& page, const QRect& bubble, const BubblePalette& palette) const override;
    int steadyTop() const override;

    // The text cut into plain runs and links, each link with the URL it opens.
    static QList<RichTextSegment> _buildRichText(const QString& text);

private:
    static constexpr int kPadding = 12;
    struct Layout {
        BubbleHead head;
        std::unique_ptr<QTextLayout> text;
        int wrapWidth = 0; // the text's lines are broken for this width
        QSize textSize;
        QPoint textPos;
        int textWidth = 0;
        QList<QPair<int, int>> linkRanges; // start, length
        QStringList linkTargets;
        QPoint footerPos;
    };
    std::unique_ptr<Layout> _layout;
};

} // namespace nelvik::app
