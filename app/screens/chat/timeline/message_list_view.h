#pragma once
// The conversation's message list: one painted row per message (date separator, highlight
// glow, bubble), newest at the bottom. The rows (ListRows) keep their heights per width and
// hold bubbles only in and near sight; the visible range is found by binary search over their
// tops. Offsets count from the bottom, so older pages put in front leave the visible content
// where it is. A sync replays the timeline's edits on the rows they touch, so a page costs the
// same in a long conversation as in a short one. The list paints its own ground, and a change
// that moves rows copies what the view showed and paints only the rows that changed.

#include "screens/chat/timeline/list_rows.h"
#include "screens/chat/timeline/list_scroll_bar.h"
#include "screens/chat/timeline/message_timeline.h"
#include "screens/chat/timeline/scroll_controller.h"
#include "widgets/message_bubble/bubble_palette.h"
#include "widgets/message_bubble/message_bubble.h"

#include <QAbstractScrollArea>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace nelvik::app {

class MessageJump;

class MessageListView : public QAbstractScrollArea, public ScrollController::Client {
    Q_OBJECT
public:
    // Draws `timeline` with the highlight of `jump`; the bubbles' actions go to `actions`.
    MessageListView(MessageTimeline* timeline, MessageJump* jump, std::shared_ptr<MessageBubbleActions> actions,
                    QWidget* parent = nullptr);
    ~MessageListView() override;

    // Brings the rows in step with the timeline and the highlight; runs by itself on their
    // changes while the list is shown.
    void sync();
    // The voice message that plays now (empty: none); its bubble shows a pause sign.
    void setPlayingVoiceUrl(const QUrl& url);
    QUrl playingVoiceUrl() const { return _palette.playingVoiceUrl; }

    // ScrollController::Client
    double scrollOffset() const override { return _offset; }
    double maxScrollExtent() const override;
    double viewportHeight() const override;
    void setScrollOffset(double offset) override;
    std::optional<QRectF> rowBox(int row) const override;

    int rowCount() const { return _rows.size(); }
    // The bubble of the timeline's index `row` (tests, benchmarks); a row out of sight gets
    // one that lasts until the list next lays out or paints.
    MessageBubble* bubbleAt(int row);
    double contentHeight() const;
    // The row under a viewport point, or -1.
    int rowAt(QPoint viewportPoint) const;
    // Rows that hold a bubble now (rows out of sight give theirs up).
    int laidOutRows() const { return _rows.bubbleCount(); }

    // What the last paint pass did (benchmarks): its time in paintEvent, the rows it drew,
    // how many of those had to make their bubble first, and the date separators among them.
    struct PaintPass {
        std::int64_t micros = 0;
        int rows = 0;
        int bubblesMade = 0;
        int dateHeaders = 0;
    };
    const PaintPass& lastPaint() const { return _lastPaint; }
    // Timing of the last layout pass, in microseconds (benchmarks).
    std::int64_t lastLayoutMicros() const { return _lastLayoutMicros; }

    // Animated stickers in sight move on at this pace (each shows its own frame delays).
    static constexpr int kAnimationTickMs = 16;
    bool isAnimating() const { return _animationTimer.isActive(); }

    static constexpr int kDateHeaderHeight = ListRows::kDateHeaderHeight;
    static constexpr int kLoadingRowHeight = 44;
    static constexpr int kPadding = 8;
    // Rows on either side of the visible ones that keep (and are given) a bubble.
    static constexpr int kBubbleMargin = 4;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void syncWhileShown();
    ListRows::Highlight highlightNow() const;
    // Offset, scroll bar and the bubbles kept, after the rows changed.
    void finishLayout();
    void relayout(bool keepOffset = true);
    // A row in sight and the part of the view it paints.
    struct PaintedRow {
        int index;
        QRect rect;
        // Its bubble, and the part of it that a change of only the avatar and the name leaves
        // as it was (MessageBubble::steadyPart()); none for a row that glows.
        std::uint64_t bubble = 0;
        QRect steady;
    };
    std::vector<PaintedRow> paintedRows() const;
    // A highlighted row, or one whose glow or bubble still turns, paints past its own box.
    static bool glows(const ListRows::Row& row, std::int64_t nowMicros);
    // After the rows or the offset changed: moves what the view shows where only the rows'
    // places changed, and asks a paint for the rest: the rows from `firstChanged` on, where
    // they were (`shownBefore`, as paintedRows() said before the change) and where they are,
    // and what the move uncovers. `topBefore` is the rows' y at the view's top before it.
    void movePicture(double topBefore, int firstChanged, const std::vector<PaintedRow>& shownBefore);
    void updateScrollBar();
    int firstVisibleRow(double contentTop) const { return _rows.indexAt(contentTop); }
    double contentTopOfViewport() const; // content y at the viewport's top
    double rowsOrigin() const;           // content y where the first row starts
    int rowWidth() const;
    int windowWidth() const;
    void onPictureChanged(const QString& url);
    // The glow, the bubbles' highlight transitions and the older-page spinner move on the
    // clock seam while any of them runs.
    bool motionRunning() const;
    void followMotion();
    void tickGlow();
    // Rows [first, last] are in sight now: they play, the ones that left pause.
    void updateOnScreen(int first, int last, qreal devicePixelRatio);
    // Nothing is in sight (the list or its window is hidden): everything pauses.
    void pauseShown();
    void tickAnimations();
    // After a paint, off the frame: the rows near sight get their bubbles, laid out, so that
    // the next frames only draw them.
    void prepareNearRows();
    void openMenuAt(int row, QPoint viewportPos, QPoint globalPos);

    QPointer<MessageTimeline> _timeline;
    QPointer<MessageJump> _jump;
    std::shared_ptr<MessageBubbleActions> _actions;
    ListRows _rows;
    ListScrollBar* _scrollBar = nullptr;
    bool _loadingRow = false;
    double _offset = 0; // from the bottom
    bool _settingScrollBar = false;
    BubblePalette _palette;
    RepeatingTimer _glowTimer;
    RepeatingTimer _animationTimer;
    int _shownFirst = 0;
    int _shownLast = -1;
    qreal _shownRatio = 1; // the pixel ratio they were shown at
    int _animationCursor = 0; // where the next animation step starts in the shown rows
    // Press tracking for clicks and the long press.
    int _pressRow = -1;
    QPoint _pressPos;
    std::optional<std::uint64_t> _longPress;
    bool _longPressFired = false;
    // What the last sync saw, so that changes elsewhere on the screen cost nothing here.
    bool _synced = false;
    std::uint64_t _syncedRevision = 0;
    std::optional<QString> _syncedHighlight;
    std::optional<QString> _fadingHighlight; // the target before, while its bubble turns back
    int _syncedSequence = 0;
    PaintPass _lastPaint;
    std::int64_t _lastLayoutMicros = 0;
    // The rows the last paint found near sight, while the timeline is at that revision.
    int _nearFirst = 0;
    int _nearLast = -1;
    std::uint64_t _nearRevision = 0;
    bool _preparePosted = false;
};

} // namespace nelvik::app
