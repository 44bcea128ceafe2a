#pragma once
// The rows of the message list, oldest first as the timeline holds them: for each message its
// height, its date separator, its glow and, while it is in or near sight, its bubble. Rows out
// of sight keep only what places them; their bubble is made again from the message when they
// come back. Tops live in a frame of their own, so a row that changes height moves only the
// shorter side of the list, and a page put in front costs its own rows only.

#include "screens/chat/timeline/highlight_glow.h"
#include "screens/chat/timeline/message_timeline.h"
#include "widgets/message_bubble/bubble_palette.h"
#include "widgets/message_bubble/message_bubble.h"

#include <QDate>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

namespace nelvik::app {

class ListRows {
public:
    struct Row {
        QString id;
        std::unique_ptr<MessageBubble> bubble; // only while in or near sight
        bool showAvatar = false;
        bool highlighted = false;
        bool dateHeader = false;
        QString dateText;
        QDate day;
        int bubbleHeight = 0; // at the laid-out widths
        int height = 0;       // with the separator
        QStringList pictures; // the picture URLs the row shows
        HighlightGlow glow;
    };
    // The jump target as the rows follow it.
    struct Highlight {
        std::optional<QString> id;
        int sequence = 0;
        std::int64_t nowMicros = 0;
    };

    static constexpr int kDateHeaderHeight = 40;

    ListRows(const MessageTimeline& timeline, std::shared_ptr<MessageBubbleActions> actions);

    int size() const { return int(_rows.size()); }
    Row& at(int i) { return _rows[size_t(i)]; }
    const Row& at(int i) const { return _rows[size_t(i)]; }
    // The top of row `i` from the first row's top.
    double top(int i) const { return _tops[size_t(i)] - _tops.front(); }
    double height() const { return _height; }
    // The row whose span holds `y` (from the first row's top), clamped to the rows; 0 when empty.
    int indexAt(double y) const;
    // The widths the heights are for; -1 before the first layout.
    int laidWidth() const { return _width; }
    int laidWindowWidth() const { return _windowWidth; }
    // Whether the separators' texts were made on the day of `nowMicros` ("Сегодня" moves at
    // midnight): a comparison of instants, which every arrival makes without asking the zone.
    bool headersMadeOnDayOf(std::int64_t nowMicros) const
    {
        return nowMicros >= _headersDayStartMicros && nowMicros < _headersDayEndMicros;
    }

    // Makes every row again from the timeline's messages, keeping the bubbles of unchanged ones.
    void rebuild(const Highlight& highlight);
    // Measures every row for the widths.
    void layOut(int rowWidth, int windowWidth, const BubblePalette& palette);
    // Replays the timeline's `edits` on the rows they touch and returns the first row whose
    // look or place (from the first row's top) changed, size() when none did; none when the
    // edits do not lead to the timeline's list (rebuild then).
    std::optional<int> apply(const QList<MessageTimeline::Edit>& edits, const Highlight& highlight,
                             const BubblePalette& palette);
    // Brings row `i` in step with its message, its neighbours and the highlight; whether its
    // look or its height changed.
    bool refresh(int i, const Highlight& highlight, const BubblePalette& palette, bool messageChanged = false);
    // Measures again the rows that show `url`; whether there were any.
    bool pictureChanged(const QString& url, const BubblePalette& palette);

    // The bubble of row `i`, made and laid out when the row has none.
    MessageBubble& bubble(int i, const BubblePalette& palette);
    // Rows outside [first, last] give up their bubbles.
    void keepBubbles(int first, int last);
    int bubbleCount() const { return int(_withBubble.size()); }
    // Bubbles made by bubble() so far (benchmarks).
    std::int64_t bubblesMade() const { return _bubblesMade; }

private:
    std::unique_ptr<MessageBubble> makeBubble(const Row& row, const Message& message) const;
    // Measures `row` with its bubble at the laid-out widths; a row without one gets one when
    // `keep`, else a passing one.
    void measure(int i, const Message& message, const BubblePalette& palette, bool keep = false);
    void setHeight(int i, int height);
    void recomputeTops();

    const MessageTimeline& _timeline;
    std::shared_ptr<MessageBubbleActions> _actions;
    std::deque<Row> _rows;
    std::deque<double> _tops; // in their own frame: top(i) subtracts the first
    double _height = 0;
    QSet<QString> _withBubble; // ids of the rows that hold a bubble
    int _width = -1;
    int _windowWidth = -1;
    std::int64_t _headersDayStartMicros = 0;
    std::int64_t _headersDayEndMicros = 0;
    std::int64_t _bubblesMade = 0;
};

} // namespace nelvik::app
