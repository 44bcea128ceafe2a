#pragma once
// A voice message: play icon, a fixed waveform, the duration, "(изменено)" and the time, on
// one line. Playback and its progress belong to the voice playback bar, not to the bubble.

#include "widgets/message_bubble/bubble_content.h"

#include <memory>

namespace nelvik::app {

class VoiceBubbleContent final : public BubbleContent {
public:
    using BubbleContent::BubbleContent;
    ~VoiceBubbleContent() override;

    QSize layout(int maxWidth) override;
    void dropLayout() override { _layout.reset(); }
    void paint(QPainter& painter, const QRect& bubble, const BubblePalette& palette) const override;
    // The whole bubble is the play button.
    BubbleHit hitTest(QPoint) const override { return {BubbleHit::Target::Voice, {}}; }

    // Whole minutes (at least two digits) and seconds, "01:15".
    static QString _formatDuration(int seconds);

private:
    struct Layout {
        QRect playIcon;
        QRect waveform;
        QPoint durationPos;
        QString durationText;
        QPoint tailPos; // "(изменено)" and the time
    };
    std::unique_ptr<Layout> _layout;
};

} // namespace nelvik::app
