#pragma once
// The accent colours a bubble reads when it is built: the current accent set's accent,
// incoming bubble and incoming text colours. The defaults are the first (fallback) set.

#include <QColor>

namespace nelvik::app {

struct BubblePalette {
    QColor accentColor = QColor::fromRgba(0xFFE85D3A);
    QColor incomingBubbleColor = QColor::fromRgba(0xFF2A1A14);
    QColor incomingTextColor = QColor::fromRgba(0xFFFFC8B8);
};

} // namespace nelvik::app
