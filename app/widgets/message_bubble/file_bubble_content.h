#pragma once
// A file message (also a deleted one): the author's name, a card with the file's emoji and
// colour by its extension, its name and size, and the footer. Downloads and their progress
// will be drawn on this card.

#include "widgets/message_bubble/bubble_content.h"
#include "widgets/message_bubble/bubble_head.h"

#include <QColor>

#include <memory>

namespace nelvik::app {

class FileBubbleContent final : public BubbleContent {
public:
    using BubbleContent::BubbleContent;
    ~FileBubbleContent() override;

    QSize layout(int maxWidth) override;
    void dropLayout() override { _layout.reset(); }
    void paint(QPainter& painter, const QRect& bubble, const BubblePalette& palette) const override;
    BubbleHit hitTest(QPoint inBubble) const override;

    // `Message.fileName`, or "Файл" when the message has none.
    static QString displayName(const Message& message);
    // The last piece after a "." in lower case; a name without a dot is its own extension.
    static QString fileExtension(const QString& fileName);
    static QString _getFileIcon(const QString& fileName);
    static QColor _getFileColor(const QString& fileName);
    // "1023 B", "1.5 KB", "1024.0 KB", "1.0 GB": tenths rounded half up.
    static QString _formatFileSize(qint64 bytes);

private:
    struct Layout {
        BubbleHead head;
        QRect card;
        QRect tile;
        QStringList nameLines;
        QPoint namePos;
        QString sizeText;
        QPoint sizePos;
        QRect cloudIcon;
        QPoint footerPos;
    };
    std::unique_ptr<Layout> _layout;
};

} // namespace nelvik::app
