#pragma once
// The footer line of text, picture and file bubbles: "(изменено)", "ответил" and the time.

#include "models/message.h"
#include "widgets/message_bubble/bubble_message.h"
#include "widgets/message_bubble/bubble_palette.h"

#include <QPoint>
#include <QString>

class QPainter;

namespace nelvik::app {

class BubbleFooter {
public:
    // The hour and the minute as the message holds them, "07:03".
    static QString _formatTime(const Message& message);
    static int width(const BubbleMessage& subject);
    static int height();
    // With its top left at `at`, in bubble coordinates; `onAmber` is how far the ground under
    // it has turned to the highlight's amber (0 where the ground stays). A footer on no ground
    // of its own (a sticker's) stands on the page and takes the page's ink.
    static void paint(QPainter& painter, QPoint at, const BubbleMessage& subject, const BubblePalette& palette,
                      double onAmber, bool onPage = false);
};

} // namespace nelvik::app
