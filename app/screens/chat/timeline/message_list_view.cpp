/*
 * Shows the conversation as a scrolled list that keeps its place from the newest end: _offset is
 * the distance scrolled up from the bottom, so 0 follows new arrivals. Changes from the timeline
 * and the jump go through sync(). It either replays the timeline's edits on ListRows or rebuilds
 * and lays out every row, then movePicture() copies the pixels that still look the same instead of
 * repainting them. paintEvent() gives bubbles to the rows in sight and fills the page only where
 * they leave it showing. Timers drive glows and bubble animations, and the scroll controller is
 * attached only while the list is shown.
 */
#include "screens/chat/timeline/message_list_view.h"

#include "screens/chat/chat_palette.h"
#include "screens/chat/timeline/message_jump.h"
#include "screens/chat/timeline/message_timeline.h"
#include "screens/chat/timeline/timeline_rules.h"
#include "services/theme_service.h"
#include "toolkit/animation_controller.h"
#include "toolkit/theme_styles.h"
#include "widgets/message_bubble/bubble_image_store.h"
#include "widgets/message_bubble/bubble_painting.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <vector>

namespace nelvik::app {

namespace {

// How far a glowing row paints above and below its own box; both the paint test and the painted
// rectangles are widened by this amount.
constexpr int kGlowReach = 24;
// What one animation step may spend on decoding frames.
constexpr qint64 kAnimationBudgetNs = 4'000'000;

std::int64_t nowMicros()
{
    return Clock::instance().nowMicrosSinceEpoch();
}

} // namespace

MessageListView::MessageListView(MessageTimeline* timeline, MessageJump* jump,
                                 std::shared_ptr<MessageBubbleActions> actions, QWidget* parent)
    : QAbstractScrollArea(parent), _timeline(timeline), _jump(jump), _actions(actions), _rows(*timeline, std::move(actions)),
      _glowTimer(this), _animationTimer(this)
{
    setObjectName(QStringLiteral("messageList"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scrollBar = new ListScrollBar(this);
    setVerticalScrollBar(_scrollBar);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setMouseTracking(true);
    // The list paints its own ground: nothing beneath it is painted again for its frames, and
    // a move of its rows is a copy of what it showed (see movePicture()).
    viewport()->setAutoFillBackground(false);
    // Qt does not clear the viewport before paintEvent, so the page fill and the bubbles must
    // cover every pixel of the event's region between them.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    verticalScrollBar()->setSingleStep(40);
    verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,0.25); border-radius: 4px; min-height: 30px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    // Both the accent set and the mode decide a bubble's colours (the highlight's amber is
    // seen over the page ground).
    ThemeStyles::follow(this, [this](const AppTheme& theme) {
        // BubblePalette::of() builds a fresh palette, so the playing voice URL is carried over by
        // hand in both handlers.
        const QUrl playing = _palette.playingVoiceUrl;
        _palette = BubblePalette::of(ThemeService::instance().accent(), theme);
        _palette.playingVoiceUrl = playing;
        viewport()->update();
    });
    connect(&ThemeService::instance(), &ThemeService::accentChanged, this, [this](const AccentThemeData& accent) {
        const QUrl playing = _palette.playingVoiceUrl;
        _palette = BubblePalette::of(accent, ThemeStyles::current());
        _palette.playingVoiceUrl = playing;
        viewport()->update();
    });
    connect(&BubbleImageStore::instance(), &BubbleImageStore::changed, this, &MessageListView::onPictureChanged);

    // Changes arriving while the list is hidden are not applied; showEvent() catches up with one
    // sync().
    connect(_timeline, &MessageTimeline::changed, this, &MessageListView::syncWhileShown);
    connect(_jump, &MessageJump::changed, this, &MessageListView::syncWhileShown);
}

MessageListView::~MessageListView()
{
    if (_longPress)
        Clock::instance().cancel(*_longPress);
    if (_timeline)
        _timeline->scrollController()->detach(this);
}

void MessageListView::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    // The controller reaches this list only between show and hide, where it is attached and
    // detached.
    _timeline->scrollController()->attach(this);
    sync();
    followMotion();
}

void MessageListView::hideEvent(QHideEvent* event)
{
    QAbstractScrollArea::hideEvent(event);
    pauseShown();
    _glowTimer.stop();
    // The screen may take its timeline down before the list is hidden with it.
    if (_timeline)
        _timeline->scrollController()->detach(this);
}

int MessageListView::rowWidth() const
{
    // At least 1, so layout never gets a zero width from a collapsed viewport.
    return std::max(1, viewport()->width());
}

int MessageListView::windowWidth() const
{
    const QWidget* top = window();
    return top ? top->width() : width();
}

MessageBubble* MessageListView::bubbleAt(int row)
{
    if (row < 0 || row >= _rows.size())
        return nullptr;
    return &_rows.bubble(row, _palette);
}

ListRows::Highlight MessageListView::highlightNow() const
{
    return {_jump->highlightedMessageId(), _jump->highlightSequence(), nowMicros()};
}

void MessageListView::sync()
{
    const ListRows::Highlight highlight = highlightNow();
    // Nothing the rows depend on has changed: not the timeline's revision, the highlight id or
    // sequence, or whether the older-page row shows.
    if (_synced && _syncedRevision == _timeline->revision() && _syncedHighlight == highlight.id
        && _syncedSequence == highlight.sequence && _loadingRow == _timeline->isLoadingMore())
        return;
    // Row indices change here; the next paint tells again what is in sight.
    pauseShown();
    QElapsedTimer timer;
    timer.start();
    const std::optional<QString> oldHighlight = _syncedHighlight;
    const bool sameHighlight = _synced && _syncedHighlight == highlight.id && _syncedSequence == highlight.sequence;
    const bool sameLoadingRow = _loadingRow == _timeline->isLoadingMore();
    // The viewport's top in the rows' own frame, kept so movePicture() can measure how far the
    // picture moved.
    const double topBefore = contentTopOfViewport() - rowsOrigin();
    // Edits exist only after a first sync. No edits, changed widths, or separator texts made on
    // another day all lead to a full rebuild below.
    const auto edits = _synced ? _timeline->editsSince(_syncedRevision) : std::nullopt;
    const std::vector<PaintedRow> shownBefore = paintedRows();
    std::optional<int> firstChanged;
    if (edits && rowWidth() == _rows.laidWidth() && windowWidth() == _rows.laidWindowWidth()
        && _rows.headersMadeOnDayOf(highlight.nowMicros))
        firstChanged = _rows.apply(*edits, highlight, _palette);
    const bool incremental = firstChanged.has_value();
    _synced = true;
    _syncedRevision = _timeline->revision();
    _syncedHighlight = highlight.id;
    _syncedSequence = highlight.sequence;
    _loadingRow = _timeline->isLoadingMore();
    if (incremental) {
        // The old and the new jump target may glow differently now.
        for (const auto& id : {oldHighlight, highlight.id}) {
            const int i = id ? _timeline->indexOf(*id) : -1;
            if (i >= 0 && i < _rows.size() && _rows.refresh(i, highlight, _palette))
                firstChanged = std::min(*firstChanged, i);
        }
        finishLayout();
    } else {
        _rows.rebuild(highlight);
        relayout();
    }
    _lastLayoutMicros = timer.nsecsElapsed() / 1000;
    // The previous target keeps being followed so its fade-out is ticked and repainted.
    if (oldHighlight != highlight.id)
        _fadingHighlight = oldHighlight;
    followMotion();
    // The copy is used only when the highlight and the loading row are unchanged: the loading row
    // moves the rows' origin, and a highlight change paints glows past the row boxes.
    if (incremental && sameHighlight && sameLoadingRow)
        movePicture(topBefore, *firstChanged, shownBefore);
    else
        viewport()->update();
}

bool MessageListView::glows(const ListRows::Row& row, std::int64_t now)
{
    return row.highlighted || row.glow.strength(now) > 0 || row.glow.bubbleAmount(now) > 0;
}

std::vector<MessageListView::PaintedRow> MessageListView::paintedRows() const
{
    // Each row in sight with the rectangle it painted, in viewport coordinates. This is empty
    // before the first layout or while hidden.
    std::vector<PaintedRow> out;
    if (_rows.laidWidth() < 0 || !isVisible())
        return out;
    const double viewTop = contentTopOfViewport() - rowsOrigin();
    const double height = viewportHeight();
    const int width = rowWidth();
    const std::int64_t now = nowMicros();
    for (int i = firstVisibleRow(viewTop); i < _rows.size(); ++i) {
        const double top = _rows.top(i) - viewTop;
        if (top > height)
            break;
        const ListRows::Row& row = _rows.at(i);
        const int y = int(std::floor(top));
        QRect painted(0, y, width, row.height);
        std::uint64_t serial = 0;
        QRect steady;
        // For a laid-out bubble that does not glow, the painted rectangle is the bubble's own,
        // plus the separator strip. Its serial identifies it across a sync, and its steady part
        // may be copied. A glowing row is widened by the glow; a row without a laid-out bubble
        // counts as its whole box.
        if (const MessageBubble* bubble = row.bubble.get(); bubble && bubble->hasLayout() && !glows(row, now)) {
            const int header = row.dateHeader ? kDateHeaderHeight : 0;
            // Rounded the same way as paintEvent() places the bubble, so these rectangles match
            // the pixels on screen.
            const int bubbleY = int(std::lround(top)) + header;
            painted = bubble->paintedRect().translated(0, bubbleY);
            if (header)
                painted |= QRect(0, y, width, header);
            serial = bubble->serial();
            if (const QRect part = bubble->steadyPart(); !part.isNull())
                steady = part.translated(0, bubbleY);
        } else if (glows(row, now)) {
            painted.adjust(0, -kGlowReach, 0, kGlowReach);
        }
        out.push_back({i, painted, serial, steady});
    }
    return out;
}

void MessageListView::movePicture(double topBefore, int firstChanged, const std::vector<PaintedRow>& shownBefore)
{
    QWidget* view = viewport();
    const double topNow = contentTopOfViewport() - rowsOrigin();
    // The distance the content moved down. For example, scrolling up by 30 px lowers the
    // viewport's top by 30, giving shift +30, so the old pixels are copied 30 px down.
    const double shift = topBefore - topNow;
    const int height = view->height();
    // Only whole pixels on whole device pixels copy exactly; a glow, the older-page spinner or a
    // highlight in motion changes more than the rows' places.
    const qreal ratio = view->devicePixelRatioF();
    const bool whole = topBefore == std::round(topBefore) && topNow == std::round(topNow) && ratio == std::round(ratio);
    // A shift of a whole view height or more leaves nothing of the old picture in sight.
    if (!whole || _loadingRow || motionRunning() || std::abs(shift) >= height || !view->isVisible()) {
        view->update();
        return;
    }
    // Rows in front of `firstChanged` look as they did, only `shift` further down. The others
    // are painted again where they were (moved with the rest) and where they are now.
    const std::vector<PaintedRow> shownNow = paintedRows();
    const QRect bounds = view->rect();
    if (shift != 0) {
        // Rows paint only inside their boxes, and the page shows around them: beside the
        // columns that the rows in sight take, before and after, the view stays as it is.
        QRect columns = bounds;
        // Callers that only scroll pass no rows, and then the whole width is scrolled.
        if (!shownBefore.empty()) {
            int left = bounds.right() + 1;
            int right = bounds.left();
            for (const auto* rows : {&shownBefore, &shownNow})
                for (const PaintedRow& row : *rows) {
                    left = std::min(left, row.rect.left());
                    right = std::max(right, row.rect.right() + 1);
                }
            columns = QRect(left, bounds.top(), right - left, bounds.height()) & bounds;
        }
        // QWidget::scroll() also schedules the strip it uncovers for repainting.
        if (!columns.isEmpty())
            view->scroll(0, int(shift), columns);
    }
    QRegion changed;
    // The rows from firstChanged on are repainted both where their old pixels were copied to and
    // where they are now. Scroll-only callers pass size(), so none count here.
    for (const PaintedRow& row : shownBefore)
        if (row.index >= firstChanged)
            changed += row.rect.translated(0, int(shift));
    for (const PaintedRow& row : shownNow)
        if (row.index >= firstChanged)
            changed += row.rect;
    // A bubble that only lost or gained its avatar and its author's name (the row before a
    // new arrival of the same author) keeps the rest of its picture: it is moved to where the
    // bubble is now rather than painted again. Only a move that touches no other one's
    // picture is made (each would copy what the other moved in).
    struct Move {
        QRect from, to;
    };
    std::vector<Move> moves;
    for (const PaintedRow& before : shownBefore) {
        if (before.index < firstChanged || before.steady.isNull())
            continue;
        // Rows are matched by bubble serial, because their indices may have changed in the sync.
        const auto now = std::find_if(shownNow.begin(), shownNow.end(),
                                      [&](const PaintedRow& row) { return row.bubble == before.bubble; });
        // Only a steady part of the same size and x position can be copied; it may move vertically
        // only.
        if (now == shownNow.end() || now->steady.isNull() || now->steady.size() != before.steady.size()
            || now->steady.x() != before.steady.x())
            continue;
        const QRect from = before.steady.translated(0, int(shift));
        // The source, the copy's old place and the target must all lie inside the viewport, so no
        // pixels from outside are copied in.
        if (bounds.contains(before.steady) && bounds.contains(from) && bounds.contains(now->steady))
            moves.push_back({from, now->steady});
    }
    QRegion kept;
    for (const Move& move : moves) {
        const QRect span = move.from | move.to;
        const bool alone = std::none_of(moves.begin(), moves.end(), [&](const Move& other) {
            // A move whose span touches another move's source or target is skipped, because
            // copying it would carry pixels the other move already put there.
            return &other != &move && (span.intersects(other.from) || span.intersects(other.to));
        });
        if (!alone)
            continue;
        if (move.from != move.to)
            view->scroll(0, move.to.y() - move.from.y(), span);
        kept += move.to;
    }
    // Copied steady parts are left out of the repaint; everything else that changed is repainted,
    // clipped to the view.
    changed -= kept;
    changed &= bounds;
    if (!changed.isEmpty())
        view->update(changed);
}

bool MessageListView::motionRunning() const
{
    // The older-page row's arc is drawn from the clock, so it animates for as long as it shows.
    if (_loadingRow)
        return true;
    const std::int64_t now = nowMicros();
    // Both the current target and the one fading out are checked, because either may still be
    // glowing.
    for (const auto& id : {_syncedHighlight, _fadingHighlight}) {
        const int i = id ? _timeline->indexOf(*id) : -1;
        if (i >= 0 && i < _rows.size() && _rows.at(i).glow.isRunning(now))
            return true;
    }
    return false;
}

void MessageListView::followMotion()
{
    // Called after each sync and show; the timer stops itself in tickGlow() once nothing moves.
    if (motionRunning() && !_glowTimer.isActive())
        _glowTimer.start(AnimationController::kFrameMs, [this] { tickGlow(); });
}

void MessageListView::syncWhileShown()
{
    if (isVisible())
        sync();
}

void MessageListView::tickGlow()
{
    // The whole viewport is repainted each frame, because a glow reaches past its row's box.
    viewport()->update();
    if (!motionRunning()) {
        _glowTimer.stop();
        _fadingHighlight.reset();
    }
}

void MessageListView::relayout(bool keepOffset)
{
    _rows.layOut(rowWidth(), windowWidth(), _palette);
    // Measuring every row also moves the list back to its newest end, unless keepOffset is set; a
    // resize does not keep the offset.
    if (!keepOffset)
        _offset = 0;
    finishLayout();
}

void MessageListView::finishLayout()
{
    // Rows may have shrunk, so the offset is kept within the new range before the scroll bar is
    // set.
    _offset = std::clamp(_offset, 0.0, maxScrollExtent());
    updateScrollBar();
    // Rows out of sight keep only their height.
    const double top = contentTopOfViewport() - rowsOrigin();
    // The rows from the first whose span holds the view's top to the last starting above its
    // bottom; kBubbleMargin more on each side keep their bubbles.
    const int first = firstVisibleRow(top);
    int last = first;
    while (last + 1 < _rows.size() && _rows.top(last + 1) < top + viewportHeight())
        ++last;
    _rows.keepBubbles(first - kBubbleMargin, last + kBubbleMargin);
    // This wakes a jump that is waiting for the list to lay out its target row.
    _timeline->scrollController()->notifyLaidOut();
}

double MessageListView::contentHeight() const
{
    // Padding above and below, the older-page row when it shows, and the rows. The rows' own frame
    // begins at rowsOrigin().
    return kPadding * 2 + (_loadingRow ? kLoadingRowHeight : 0) + _rows.height();
}

double MessageListView::viewportHeight() const
{
    return viewport()->height();
}

double MessageListView::maxScrollExtent() const
{
    return std::max(0.0, contentHeight() - viewportHeight());
}

double MessageListView::rowsOrigin() const
{
    return kPadding + (_loadingRow ? kLoadingRowHeight : 0);
}

double MessageListView::contentTopOfViewport() const
{
    // A short list sits at the bottom of the view.
    const double gap = std::max(0.0, viewportHeight() - contentHeight());
    // In content coordinates. For example, with content 1000 and viewport 600 (max 400), offset 0
    // gives 400, the bottom in sight, and offset 400 gives 0. A 300 px list in a 600 px view gives
    // -300, so the list sits at the bottom.
    return maxScrollExtent() - _offset - gap;
}

void MessageListView::updateScrollBar()
{
    // The flag stops scrollContentsBy() from treating this change as the user's move.
    _settingScrollBar = true;
    const int max = int(std::ceil(maxScrollExtent()));
    // The bar counts from the oldest end, so its value is max minus the offset: at offset 0 the
    // handle is at the bottom.
    _scrollBar->setPosition(max, std::max(1, int(viewportHeight())), int(std::lround(max - _offset)));
    _settingScrollBar = false;
}

void MessageListView::setScrollOffset(double offset)
{
    const double clamped = std::clamp(offset, 0.0, maxScrollExtent());
    // Exact: an animation's last step may be a hair from the one before, and it must land.
    if (clamped == _offset)
        return;
    const double topBefore = contentTopOfViewport() - rowsOrigin();
    _offset = clamped;
    updateScrollBar();
    // Only a scroll: no row counts as changed, so only the uncovered strip is repainted.
    movePicture(topBefore, _rows.size(), {});
    _timeline->scrollController()->notifyScrolled();
}

void MessageListView::scrollContentsBy(int, int)
{
    if (_settingScrollBar)
        return;
    // The user moved the scroll bar (wheel, drag, keys).
    const double topBefore = contentTopOfViewport() - rowsOrigin();
    // Converts the bar's value back to an offset from the newest end.
    const double offset = verticalScrollBar()->maximum() - verticalScrollBar()->value();
    _offset = std::clamp(offset, 0.0, maxScrollExtent());
    movePicture(topBefore, _rows.size(), {});
    _timeline->scrollController()->notifyScrolled();
}

void MessageListView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
    viewport()->update();
    // A taller view may now show everything: let the state ask for older pages.
    _timeline->scrollController()->notifyScrolled();
}

// The bubble part of the row, below its date separator, in viewport coordinates; there is none
// before the first layout.
std::optional<QRectF> MessageListView::rowBox(int row) const
{
    if (row < 0 || row >= _rows.size() || _rows.laidWidth() < 0)
        return std::nullopt;
    const ListRows::Row& r = _rows.at(row);
    const double header = r.dateHeader ? kDateHeaderHeight : 0;
    const double top = rowsOrigin() + _rows.top(row) + header - contentTopOfViewport();
    return QRectF(0, top, rowWidth(), r.height - header);
}

int MessageListView::rowAt(QPoint point) const
{
    const double y = contentTopOfViewport() + point.y() - rowsOrigin();
    // -1 in the padding, on the older-page row, or past the last row.
    if (y < 0 || y >= _rows.height())
        return -1;
    return firstVisibleRow(y);
}

void MessageListView::onPictureChanged(const QString& url)
{
    // A picture's size changes the heights of the rows that show it, and only theirs.
    if (_rows.laidWidth() >= 0 && _rows.pictureChanged(url, _palette)) {
        finishLayout();
        viewport()->update();
    }
}

void MessageListView::paintEvent(QPaintEvent* event)
{
    QElapsedTimer timer;
    timer.start();
    const std::int64_t madeBefore = _rows.bubblesMade();
    PaintPass pass;
    QPainter painter(viewport());
    // The device's scale is its pixel ratio (asking the widget for it walks to its screen).
    const qreal ratio = painter.deviceTransform().m11();
    const double viewTop = contentTopOfViewport();
    const double height = viewportHeight();
    const int width = rowWidth();
    const std::int64_t now = nowMicros();
    const double origin = rowsOrigin();
    const int first = firstVisibleRow(viewTop - origin);
    int last = first - 1;
    // The rows to paint, each with its top; the page is painted only where their grounds leave
    // it in sight (most of a new row's strip is its bubble).
    struct Due {
        int index;
        double top;
    };
    std::vector<Due> due;
    // Starts as the whole region to repaint; each row's bubble takes out the ground it will cover,
    // and what is left gets the page colour.
    QRegion page = event->region();
    const bool whole = bubble_painting::mapsWholePixels(painter);
    for (int i = first; i < _rows.size(); ++i) {
        const double top = origin + _rows.top(i) - viewTop;
        if (top > height)
            break;
        last = i;
        const ListRows::Row& row = _rows.at(i);
        // A frame of a sticker repaints only its own bubble; a row that glows paints past its
        // own box, into its neighbours'.
        const bool glowing = glows(row, now);
        const int reach = glowing ? kGlowReach : 0;
        // Rows outside the event's region are skipped. A glowing row is tested with its reach, so
        // a glow spilling into a repainted neighbour is painted too.
        if (!event->region().intersects(QRect(0, int(std::floor(top)) - reach, width, row.height + 2 * reach)))
            continue;
        due.push_back({i, top});
        MessageBubble& bubble = _rows.bubble(i, _palette);
        // Makes sure the bubble is laid out at the current widths before it is painted.
        bubble.heightFor(width, windowWidth(), _palette);
        bubble.setHighlightAmount(row.glow.bubbleAmount(now));
        // The bubble takes out the ground it covers only when the painter maps to whole pixels,
        // and only when no glow is drawn beneath it.
        if (whole && !glowing)
            bubble.takeCoveredGround(page, QPoint(0, int(std::lround(top + (row.dateHeader ? kDateHeaderHeight : 0)))), _palette);
    }
    for (const QRect& r : page)
        painter.fillRect(r, ThemeStyles::current().pageBackground);
    painter.setRenderHint(QPainter::Antialiasing);
    if (_loadingRow) {
        const double y = kPadding - viewTop;
        if (y + kLoadingRowHeight > 0) {
            painter.setPen(QPen(chat_palette::kAccentBlue, 2.5, Qt::SolidLine, Qt::RoundCap));
            const QRectF ring(width / 2.0 - 10, y + kLoadingRowHeight / 2.0 - 10, 20, 20);
            // The arc's angle comes from the clock in microseconds: one degree per 2000 µs, so a
            // full turn takes 720 ms.
            painter.drawArc(ring, int((now / 2000) % 360) * 16, 270 * 16);
        }
    }
    for (const Due& d : due) {
        const ListRows::Row& row = _rows.at(d.index);
        ++pass.rows;
        double y = d.top;
        if (row.dateHeader) {
            ++pass.dateHeaders;
            const QFont font = [] { QFont f; f.setPixelSize(12); f.setWeight(QFont::Medium); return f; }();
            const QFontMetrics fm(font);
            // The chip is the text width plus 12 px on each side, 24 px tall, centred, and 8 px
            // below the row's top.
            const int labelWidth = fm.horizontalAdvance(row.dateText) + 24;
            const QRectF label(width / 2.0 - labelWidth / 2.0, y + 8, labelWidth, 24);
            QPainterPath path;
            path.addRoundedRect(label, 12, 12);
            const AppTheme& theme = ThemeStyles::current();
            QColor chip = theme.onSurface;
            chip.setAlpha(20);
            painter.fillPath(path, chip);
            painter.setFont(font);
            painter.setPen(theme.secondaryText);
            painter.drawText(label, Qt::AlignCenter, row.dateText);
            y += kDateHeaderHeight;
        }
        const double strength = row.glow.strength(now);
        // The glow covers the bubble part of the row, inset by 4 px on each side.
        if (strength > 0)
            HighlightGlow::paint(painter, QRectF(4, y, width - 8, row.height - (row.dateHeader ? kDateHeaderHeight : 0)), strength);
        _rows.bubble(d.index, _palette).paint(painter, QPoint(0, int(std::lround(y))), _palette);
    }
    painter.end();
    pass.micros = timer.nsecsElapsed() / 1000;
    pass.bubblesMade = int(_rows.bubblesMade() - madeBefore);
    _lastPaint = pass;
    // Keep a small margin of rows with bubbles around what is visible; the rest only keeps heights.
    _rows.keepBubbles(first - kBubbleMargin, last + kBubbleMargin);
    updateOnScreen(first, last, ratio);
    _nearFirst = std::max(0, first - kBubbleMargin);
    _nearLast = std::min(_rows.size() - 1, last + kBubbleMargin);
    // The revision is recorded so prepareNearRows() can tell whether the rows moved after this
    // paint.
    _nearRevision = _syncedRevision;
    bool nearRowsReady = true;
    for (int i = _nearFirst; i <= _nearLast && nearRowsReady; ++i)
        nearRowsReady = _rows.at(i).bubble != nullptr;
    // Rows near sight that lack a bubble get one on a queued call after this paint, posted at most
    // once at a time.
    if (!nearRowsReady && !_preparePosted) {
        _preparePosted = true;
        QMetaObject::invokeMethod(this, &MessageListView::prepareNearRows, Qt::QueuedConnection);
    }
}

void MessageListView::prepareNearRows()
{
    _preparePosted = false;
    // Rows that moved since the paint are left to the next one.
    if (!isVisible() || !_timeline || _nearRevision != _timeline->revision() || _syncedRevision != _nearRevision
        || _rows.laidWidth() < 0)
        return;
    for (int i = _nearFirst; i <= std::min(_nearLast, _rows.size() - 1); ++i)
        _rows.bubble(i, _palette);
}

void MessageListView::updateOnScreen(int first, int last, qreal ratio)
{
    const int count = _rows.size();
    // A row that went out of sight may have given up its bubble already, which stops it too.
    for (int i = std::max(0, _shownFirst); i <= std::min(_shownLast, count - 1); ++i)
        if (MessageBubble* bubble = _rows.at(i).bubble.get(); bubble && (i < first || i > last))
            bubble->setOnScreen(false, ratio);
    bool animating = false;
    for (int i = std::max(0, first); i <= std::min(last, count - 1); ++i) {
        MessageBubble& bubble = _rows.bubble(i, _palette);
        bubble.setOnScreen(true, ratio);
        animating = animating || bubble.isAnimating();
    }
    _shownFirst = first;
    _shownLast = last;
    _shownRatio = ratio;
    if (animating && !_animationTimer.isActive())
        _animationTimer.start(kAnimationTickMs, [this] { tickAnimations(); });
}

void MessageListView::pauseShown()
{
    for (int i = std::max(0, _shownFirst); i <= std::min(_shownLast, _rows.size() - 1); ++i)
        if (MessageBubble* bubble = _rows.at(i).bubble.get())
            bubble->setOnScreen(false, _shownRatio);
    // An empty range (first 0, last -1), so later loops over it do nothing until a paint sets it
    // again.
    _shownFirst = 0;
    _shownLast = -1;
    _animationTimer.stop();
}

void MessageListView::tickAnimations()
{
    // A minimised or covered window shows nothing: no frame is worth decoding.
    const QWindow* handle = window() ? window()->windowHandle() : nullptr;
    if (!isVisible() || !handle || !handle->isExposed()) {
        pauseShown();
        return;
    }
    // Bubble animations are advanced in milliseconds.
    const std::int64_t now = nowMicros() / 1000;
    const int first = std::max(0, _shownFirst);
    const int count = std::min(_shownLast, _rows.size() - 1) - first + 1;
    bool animating = false;
    QRegion dirty;
    // Decoding is bounded per step: when many frames fall due at once, the ones left over
    // move on at the next step, and the next step starts with them.
    QElapsedTimer spent;
    spent.start();
    int advanced = 0;
    for (int k = 0; k < count; ++k) {
        // A round robin over the rows in range. For example, with 5 rows and cursor 3, the order
        // is 3, 4, 0, 1, 2; if the budget runs out after 2, the cursor becomes 0, and the next
        // step starts with the rows left over.
        const int i = first + (_animationCursor + k) % count;
        MessageBubble* bubble = _rows.at(i).bubble.get();
        if (!bubble)
            continue;
        if (spent.nsecsElapsed() < kAnimationBudgetNs) {
            ++advanced;
            if (bubble->advanceAnimation(now)) {
                if (const auto box = rowBox(i))
                    dirty += bubble->bubbleRect().translated(0, int(std::floor(box->top())));
            }
        }
        // A row left over because of the budget still counts as animating, so the timer keeps
        // running for it.
        animating = animating || bubble->isAnimating();
    }
    _animationCursor = count > 0 ? (_animationCursor + advanced) % count : 0;
    if (!dirty.isEmpty())
        viewport()->update(dirty);
    if (!animating)
        _animationTimer.stop();
}

void MessageListView::setPlayingVoiceUrl(const QUrl& url)
{
    if (_palette.playingVoiceUrl == url)
        return;
    _palette.playingVoiceUrl = url;
    viewport()->update();
}

void MessageListView::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const int row = rowAt(pos);
    // A right press opens the menu at once; any other non-left button is ignored.
    if (event->button() == Qt::RightButton) {
        if (row >= 0)
            openMenuAt(row, pos, event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    _pressRow = row;
    _pressPos = pos;
    _longPressFired = false;
    if (_longPress)
        Clock::instance().cancel(*_longPress);
    const QPoint global = event->globalPosition().toPoint();
    // A 500 ms long press opens the menu only if the press is still on the same row. A release, or
    // a move of 8 px or more, cancels the timer first.
    _longPress = Clock::instance().singleShot(500, this, [this, row, pos, global] {
        _longPress.reset();
        if (_pressRow == row && row >= 0) {
            _longPressFired = true;
            openMenuAt(row, pos, global);
        }
    });
}

void MessageListView::mouseReleaseEvent(QMouseEvent* event)
{
    if (_longPress) {
        Clock::instance().cancel(*_longPress);
        _longPress.reset();
    }
    const QPoint pos = event->position().toPoint();
    const int row = rowAt(pos);
    // A click needs a left release on the row it was pressed on, within 8 px in Manhattan
    // distance, and no long press fired.
    const bool click = event->button() == Qt::LeftButton && !_longPressFired && row >= 0 && row == _pressRow
        && (pos - _pressPos).manhattanLength() < 8;
    _pressRow = -1;
    if (!click)
        return;
    const auto box = rowBox(row);
    if (!box)
        return;
    MessageBubble* bubble = &_rows.bubble(row, _palette);
    bubble->heightFor(rowWidth(), windowWidth(), _palette);
    // The point is taken relative to the bubble's top, below the date separator, which is the
    // frame the bubble's hit test uses.
    const QPoint inRow(pos.x(), int(pos.y() - box->top()));
    bubble->activate(bubble->hitTest(inRow));
}

void MessageListView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (_pressRow >= 0 && (pos - _pressPos).manhattanLength() >= 8 && _longPress) {
        Clock::instance().cancel(*_longPress);
        _longPress.reset();
    }
    const int row = rowAt(pos);
    Qt::CursorShape shape = Qt::ArrowCursor;
    // There is a box only for a row under the pointer; the padding and the loading row keep the
    // arrow cursor.
    if (const auto box = rowBox(row)) {
        MessageBubble* bubble = &_rows.bubble(row, _palette);
        bubble->heightFor(rowWidth(), windowWidth(), _palette);
        const auto hit = bubble->hitTest(QPoint(pos.x(), int(pos.y() - box->top())));
        using T = MessageBubble::Hit::Target;
        // The pointing hand shows over targets that act on a click; a voice target counts only
        // when the message has a voice URL.
        if (hit.target == T::Link || hit.target == T::Avatar || hit.target == T::Quote || hit.target == T::Image
            || hit.target == T::FileCard || (hit.target == T::Voice && bubble->message().voiceUrl))
            shape = Qt::PointingHandCursor;
    }
    viewport()->setCursor(shape);
}

void MessageListView::leaveEvent(QEvent* event)
{
    QAbstractScrollArea::leaveEvent(event);
    viewport()->unsetCursor();
}

void MessageListView::openMenuAt(int row, QPoint, QPoint globalPos)
{
    if (row < 0 || row >= _rows.size())
        return;
    _rows.bubble(row, _palette)._showContextMenu(globalPos, this);
}

} // namespace nelvik::app
