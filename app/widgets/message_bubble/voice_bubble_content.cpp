/*
 * Lays out and paints a voice message as one fixed-height row: a play or pause icon, eight static
 * bars, the duration, an optional "(изменено)" mark and the time. layout() fixes every position in
 * a Layout that paint() reads, so layout() must run first. The icon turns to pause when the
 * palette's playing URL equals this message's voice URL.
 */
#include "widgets/message_bubble/voice_bubble_content.h"

#include "widgets/message_bubble/bubble_footer.h"
#include "widgets/message_bubble/bubble_icons.h"
#include "widgets/message_bubble/bubble_painting.h"

#include <QFontMetrics>
#include <QUrl>
#include <QPainter>

#include <algorithm>

namespace nelvik::app {

using namespace bubble_painting;

VoiceBubbleContent::~VoiceBubbleContent() = default;

QString VoiceBubbleContent::_formatDuration(int seconds)
{
    // Negative input shows as 00:00; 75 gives "01:15" and 3725 gives "62:05", since minutes never
    // roll over into hours.
    seconds = std::max(seconds, 0);
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QSize VoiceBubbleContent::layout(int maxWidth)
{
    auto layout = std::make_unique<Layout>();
    Layout& l = *layout;
    const Message& message = _subject.message;
    const QFont small = fontOf(10);
    l.durationText = _formatDuration(message.voiceDuration.value_or(0));
    const QFontMetrics durationFm(fontOf(12));
    // These are the same widths paint() adds as it draws: 4 before the mark when edited, and 8
    // before the time.
    const int tail = (message.isEdited ? 4 + QFontMetrics(small).horizontalAdvance(QStringLiteral("(изменено)")) : 0)
        + 8 + QFontMetrics(small).horizontalAdvance(_subject.time);
    // The natural width is 16 padding, a 24 icon, a 12 gap, a 60 waveform and a 12 gap, then the
    // duration, the tail and 16 padding.
    const int natural = 16 + 24 + 12 + 60 + 12 + durationFm.horizontalAdvance(l.durationText) + tail + 16;
    // The floor of 120 is itself capped by maxWidth, so std::clamp never gets a low bound above
    // its high bound.
    const int width = std::clamp(natural, std::min(120, maxWidth), maxWidth);
    // There are 12 px of padding above and below the 30 px waveform.
    const int height = 12 + 30 + 12;
    l.playIcon = QRect(16, 12 + 3, 24, 24);
    l.waveform = QRect(16 + 24 + 12, 12, 60, 30);
    // The baseline is set so the text's ascent is centred on the waveform's middle row, 12 + 15.
    l.durationPos = QPoint(l.waveform.right() + 1 + 12, 12 + 15 + durationFm.ascent() / 2 - 1);
    l.tailPos = QPoint(l.durationPos.x() + durationFm.horizontalAdvance(l.durationText), l.durationPos.y());
    _layout = std::move(layout);
    return {width, height};
}

void VoiceBubbleContent::paint(QPainter& painter, const QRect& bubble, const BubblePalette& palette) const
{
    const Layout& l = *_layout;
    const bool mine = _subject.isMine;
    // No highlight here, and other people's voice bubbles keep a fixed grey.
    const BubblePalette::Side& side = palette.side(mine);
    fillBubble(painter, bubble, mine, side.voiceGround);
    painter.save();
    painter.translate(bubble.topLeft());
    const bool playing = !palette.playingVoiceUrl.isEmpty() && _subject.message.voiceUrl
                         && QUrl(*_subject.message.voiceUrl) == palette.playingVoiceUrl;
    BubbleIcons::paint(painter, playing ? BubbleIcons::Shape::Pause : BubbleIcons::Shape::Play, l.playIcon, side.voiceInk);
    // Eight fixed bars, 3 wide with 1.5 either side, centred in the 60 × 30 box.
    const double total = 8 * 6.0;
    // The bars take 48 of the 60 px, so the first one starts 6 + 1.5 px in.
    double x = l.waveform.left() + (l.waveform.width() - total) / 2 + 1.5;
    painter.setPen(Qt::NoPen);
    painter.setBrush(side.voiceWave);
    for (int i = 0; i < 8; ++i) {
        // Bar heights run 4, 7, 10, 13 and then repeat.
        const double height = (i % 4) * 3 + 4;
        painter.drawRoundedRect(QRectF(x, l.waveform.center().y() + 0.5 - height / 2, 3, height), 2, 2);
        x += 6;
    }
    painter.setFont(fontOf(12));
    painter.setPen(side.voiceInk);
    painter.drawText(l.durationPos, l.durationText);
    const QColor tailColor = side.voiceMeta;
    const QFont small = fontOf(10);
    int tx = l.tailPos.x();
    painter.setFont(small);
    painter.setPen(tailColor);
    if (_subject.message.isEdited) {
        tx += 4;
        painter.drawText(QPoint(tx, l.tailPos.y()), QStringLiteral("(изменено)"));
        tx += QFontMetrics(small).horizontalAdvance(QStringLiteral("(изменено)"));
    }
    tx += 8;
    painter.drawText(QPoint(tx, l.tailPos.y()), _subject.time);
    painter.restore();
}

} // namespace nelvik::app
