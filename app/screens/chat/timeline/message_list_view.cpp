#include "screens/chat/timeline/message_list_view.h"

#include "screens/chat/timeline/message_jump.h"
#include "screens/chat/timeline/message_timeline.h"
#include "screens/chat/timeline/timeline_rules.h"
#include "services/theme_service.h"
#include "widgets/message_bubble/bubble_image_store.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace nelvik::app {

namespace {

constexpr int kGlowReach = 24;
// What one animation step may spend on decoding frames.
constexpr qint64 kAnimationBudgetNs = 4'000'000;

BubblePalette paletteOf(const AccentThemeData& accent)
{
    return {accent.accentColor, accent.incomingBubbleColor, accent.incomingTextColor};
}

std::int64_t nowMicros()
{
    return Clock::instance().nowMicrosSinceEpoch();
}

} // namespace

MessageListView::MessageListView(MessageTimeline* timeline, MessageJump* jump,
                                 std::shared_ptr<MessageBubbleActions> actions, QWidget* parent)
    : QAbstractScrollArea(parent), _timeline(timeline), _jump(jump), _actions(std::move(actions)), _glowTimer(this),
      _animationTimer(this)
{
    setObjectName(QStringLiteral("messageList"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    verticalScrollBar()->setSingleStep(40);
    verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,0.25); border-radius: 4px; min-height: 30px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    _palette = paletteOf(ThemeService::instance().accent());
    connect(&ThemeService::instance(), &ThemeService::accentChanged, this, [this](const AccentThemeData& accent) {
        _palette = paletteOf(accent);
        viewport()->update();
    });
    connect(&BubbleImageStore::instance(), &BubbleImageStore::changed, this, &MessageListView::onPictureChanged);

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
    _timeline->scrollController()->attach(this);
    sync();
}

void MessageListView::hideEvent(QHideEvent* event)
{
    QAbstractScrollArea::hideEvent(event);
    pauseShown();
    _timeline->scrollController()->detach(this);
}

int MessageListView::rowWidth() const
{
    return std::max(1, viewport()->width());
}

int MessageListView::windowWidth() const
{
    const QWidget* top = window();
    return top ? top->width() : width();
}

MessageBubble* MessageListView::bubbleAt(int row) const
{
    if (row < 0 || row >= int(_rows.size()))
        return nullptr;
    return _rows[size_t(row)].bubble.get();
}

void MessageListView::sync()
{
    const std::optional<QString> highlight = _jump->highlightedMessageId();
    const int sequence = _jump->highlightSequence();
    if (_synced && _syncedRevision == _timeline->revision() && _syncedHighlight == highlight
        && _syncedSequence == sequence && _loadingRow == _timeline->isLoadingMore())
        return;
    // Row indices change here; the next paint tells again what is in sight.
    pauseShown();
    QElapsedTimer timer;
    timer.start();
    const std::optional<QString> oldHighlight = _syncedHighlight;
    const auto edits = _synced ? _timeline->editsSince(_syncedRevision) : std::nullopt;
    const bool incremental = edits && rowWidth() == _laidWidth && windowWidth() == _laidWindowWidth
        && Clock::instance().now().date() == _headersDay && applyEdits(*edits, highlight, sequence);
    _synced = true;
    _syncedRevision = _timeline->revision();
    _syncedHighlight = highlight;
    _syncedSequence = sequence;
    _loadingRow = _timeline->isLoadingMore();
    if (incremental) {
        // The old and the new jump target may glow differently now.
        const std::int64_t now = nowMicros();
        for (const auto& id : {oldHighlight, highlight}) {
            const int i = id ? _timeline->indexOf(*id) : -1;
            if (i >= 0 && i < int(_rows.size()))
                refreshRow(i, highlight, sequence, now);
        }
        finishLayout();
    } else {
        rebuildRows();
        relayout();
    }
    _lastLayoutMicros = timer.nsecsElapsed() / 1000;
    const int target = highlight ? _timeline->indexOf(*highlight) : -1;
    if (target >= 0 && target < int(_rows.size()) && _rows[size_t(target)].glow.isRunning(nowMicros())
        && !_glowTimer.isActive())
        _glowTimer.start(16, [this] { tickGlow(); });
    viewport()->update();
}

void MessageListView::rebuildRows()
{
    const std::optional<QString> highlight = _jump->highlightedMessageId();
    const int sequence = _jump->highlightSequence();
    const QList<Message>& messages = _timeline->messages();
    const int n = int(messages.size());
    QHash<QString, int> old;
    old.reserve(int(_rows.size()));
    for (int i = 0; i < int(_rows.size()); ++i)
        old.insert(_rows[size_t(i)].id, i);
    std::deque<Row> rows;
    const bool group = _timeline->chat().type == QLatin1String("group");
    const std::int64_t now = nowMicros();
    const QDateTime nowTime = Clock::instance().now();
    for (int i = 0; i < n; ++i) {
        const Message& m = messages.at(i);
        const bool showAvatar = TimelineRules::showsAvatar(messages, i);
        const bool highlighted = highlight && *highlight == m.id;
        Row row;
        row.id = m.id;
        const auto found = old.constFind(m.id);
        Row* previous = found != old.cend() ? &_rows[size_t(*found)] : nullptr;
        if (previous && previous->bubble && previous->bubble->showAvatar() == showAvatar
            && previous->bubble->isHighlighted() == highlighted && previous->bubble->message() == m) {
            row.bubble = std::move(previous->bubble);
            row.pictures = previous->pictures;
            row.day = previous->day;
            row.glow = previous->glow;
        } else {
            row.bubble = std::make_unique<MessageBubble>(m, m.sender, m.isMine, group, _actions, highlighted, showAvatar);
            row.pictures = row.bubble->pictureUrls();
            row.day = m.createdAt.toDateTime().date();
            if (previous)
                row.glow = previous->glow;
        }
        row.glow.update(highlighted, sequence, now);
        rows.push_back(std::move(row));
    }
    for (int i = 0; i < n; ++i) {
        Row& row = rows[size_t(i)];
        row.dateHeader = TimelineRules::startsDay(row.day, i == 0 ? std::nullopt : std::optional<QDate>(rows[size_t(i - 1)].day));
        if (row.dateHeader)
            row.dateText = TimelineRules::_formatDateHeader(messages.at(i).createdAt, nowTime);
    }
    _rows = std::move(rows);
    _headersDay = nowTime.date();
    _laidOut.clear();
    for (const Row& row : _rows)
        noteLaidOut(row);
}

bool MessageListView::applyEdits(const QList<MessageTimeline::Edit>& edits, const std::optional<QString>& highlight,
                                 int sequence)
{
    using Kind = MessageTimeline::Edit::Kind;
    // Positions to refresh afterwards: the rows an edit made or changed, and their neighbours
    // (the avatar looks at the next row, the separator at the one before).
    std::vector<int> touched;
    const auto shift = [&](int from, int delta) {
        for (int& p : touched)
            if (p >= from)
                p += delta;
    };
    for (const MessageTimeline::Edit& edit : edits) {
        const int size = int(_rows.size());
        switch (edit.kind) {
        case Kind::Reset:
            return false;
        case Kind::Insert: {
            if (edit.first < 0 || edit.first > size || edit.count < 0)
                return false;
            shift(edit.first, edit.count);
            // New rows start with no height at the place they go; refreshRow sizes them.
            const double top = edit.first < size ? _tops[size_t(edit.first)]
                               : size > 0     ? _tops.back() + _rows.back().height
                                              : 0.0;
            for (int k = 0; k < edit.count; ++k)
                _rows.emplace(_rows.begin() + edit.first);
            _tops.insert(_tops.begin() + edit.first, size_t(edit.count), top);
            for (int p = edit.first - 1; p <= edit.first + edit.count; ++p)
                touched.push_back(p);
            break;
        }
        case Kind::Replace:
            if (edit.first < 0 || edit.first + edit.count > size || edit.count < 0)
                return false;
            for (int p = edit.first - 1; p <= edit.first + edit.count; ++p)
                touched.push_back(p);
            break;
        case Kind::Remove:
            if (edit.first < 0 || edit.first + edit.count > size || edit.count < 0)
                return false;
            for (int p = edit.first + edit.count - 1; p >= edit.first; --p) {
                setRowHeight(p, 0);
                _laidOut.remove(_rows[size_t(p)].id);
            }
            _rows.erase(_rows.begin() + edit.first, _rows.begin() + edit.first + edit.count);
            _tops.erase(_tops.begin() + edit.first, _tops.begin() + edit.first + edit.count);
            for (int& p : touched)
                if (p >= edit.first && p < edit.first + edit.count)
                    p = -1;
            shift(edit.first + edit.count, -edit.count);
            touched.push_back(edit.first - 1);
            touched.push_back(edit.first);
            break;
        }
    }
    if (int(_rows.size()) != int(_timeline->messages().size()))
        return false;
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    const std::int64_t now = nowMicros();
    for (int p : touched)
        if (p >= 0 && p < int(_rows.size()))
            refreshRow(p, highlight, sequence, now);
    return true;
}

void MessageListView::refreshRow(int i, const std::optional<QString>& highlight, int sequence, std::int64_t now)
{
    const QList<Message>& messages = _timeline->messages();
    const Message& m = messages.at(i);
    Row& row = _rows[size_t(i)];
    const bool showAvatar = TimelineRules::showsAvatar(messages, i);
    const bool highlighted = highlight && *highlight == m.id;
    if (row.id != m.id)
        row.glow = HighlightGlow();
    row.id = m.id;
    if (!row.bubble || row.bubble->showAvatar() != showAvatar || row.bubble->isHighlighted() != highlighted
        || !(row.bubble->message() == m)) {
        const bool group = _timeline->chat().type == QLatin1String("group");
        row.bubble = std::make_unique<MessageBubble>(m, m.sender, m.isMine, group, _actions, highlighted, showAvatar);
        row.pictures = row.bubble->pictureUrls();
        row.day = m.createdAt.toDateTime().date();
    }
    row.glow.update(highlighted, sequence, now);
    // The row before is refreshed first when it is new, so its day is known here.
    row.dateHeader = TimelineRules::startsDay(row.day, i == 0 ? std::nullopt : std::optional<QDate>(_rows[size_t(i - 1)].day));
    row.dateText = row.dateHeader ? TimelineRules::_formatDateHeader(m.createdAt, Clock::instance().now()) : QString();
    noteLaidOut(row);
    setRowHeight(i, row.bubble->heightFor(_laidWidth, _laidWindowWidth, _palette) + (row.dateHeader ? kDateHeaderHeight : 0));
}

void MessageListView::setRowHeight(int i, int height)
{
    Row& row = _rows[size_t(i)];
    const int delta = height - row.height;
    if (delta == 0)
        return;
    row.height = height;
    const int n = int(_rows.size());
    if (i >= n / 2) {
        for (int j = i + 1; j < n; ++j)
            _tops[size_t(j)] += delta;
    } else {
        for (int j = 0; j <= i; ++j)
            _tops[size_t(j)] -= delta;
    }
    _rowsHeight += delta;
}

void MessageListView::noteLaidOut(const Row& row)
{
    if (row.bubble)
        _laidOut.insert(row.id);
}

void MessageListView::syncWhileShown()
{
    if (isVisible())
        sync();
}

void MessageListView::tickGlow()
{
    // Only the jump target glows.
    const std::optional<QString> highlight = _jump ? _jump->highlightedMessageId() : std::nullopt;
    const int i = highlight ? _timeline->indexOf(*highlight) : -1;
    const bool running = i >= 0 && i < int(_rows.size()) && _rows[size_t(i)].glow.isRunning(nowMicros());
    viewport()->update();
    if (!running)
        _glowTimer.stop();
}

void MessageListView::relayout(bool keepOffset)
{
    const int width = rowWidth();
    const int windowW = windowWidth();
    for (Row& row : _rows) {
        const int bubbleHeight = row.bubble->heightFor(width, windowW, _palette);
        row.height = bubbleHeight + (row.dateHeader ? kDateHeaderHeight : 0);
        noteLaidOut(row);
    }
    _laidWidth = width;
    _laidWindowWidth = windowW;
    recomputeTops();
    if (!keepOffset)
        _offset = 0;
    finishLayout();
}

void MessageListView::finishLayout()
{
    _offset = std::clamp(_offset, 0.0, maxScrollExtent());
    updateScrollBar();
    // Rows out of sight keep only their height.
    const double top = contentTopOfViewport() - rowsOrigin();
    const int first = firstVisibleRow(top);
    int last = first;
    while (last + 1 < int(_rows.size()) && rowTop(last + 1) < top + viewportHeight())
        ++last;
    trimLayouts(first - 4, last + 4);
    _timeline->scrollController()->notifyLaidOut();
}

void MessageListView::trimLayouts(int first, int last)
{
    for (auto it = _laidOut.begin(); it != _laidOut.end();) {
        const int i = _timeline->indexOf(*it);
        if (i < 0 || i >= int(_rows.size()) || _rows[size_t(i)].id != *it) {
            // Not a row (any more), or the rows lag the timeline: only a missing row is forgotten.
            it = i < 0 ? _laidOut.erase(it) : std::next(it);
            continue;
        }
        if (i >= first && i <= last) {
            ++it;
            continue;
        }
        if (_rows[size_t(i)].bubble && _rows[size_t(i)].bubble->hasLayout())
            _rows[size_t(i)].bubble->dropLayout();
        it = _laidOut.erase(it);
    }
}

int MessageListView::laidOutRows() const
{
    return int(std::count_if(_rows.begin(), _rows.end(), [](const Row& r) { return r.bubble->hasLayout(); }));
}

void MessageListView::recomputeTops()
{
    _tops.resize(_rows.size());
    double y = 0;
    for (size_t i = 0; i < _rows.size(); ++i) {
        _tops[i] = y;
        y += _rows[i].height;
    }
    _rowsHeight = y;
}

double MessageListView::contentHeight() const
{
    return kPadding * 2 + (_loadingRow ? kLoadingRowHeight : 0) + _rowsHeight;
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
    return maxScrollExtent() - _offset - gap;
}

void MessageListView::updateScrollBar()
{
    QScrollBar* bar = verticalScrollBar();
    _settingScrollBar = true;
    const int max = int(std::ceil(maxScrollExtent()));
    bar->setRange(0, max);
    bar->setPageStep(std::max(1, int(viewportHeight())));
    bar->setValue(int(std::lround(max - _offset)));
    _settingScrollBar = false;
}

void MessageListView::setScrollOffset(double offset)
{
    const double clamped = std::clamp(offset, 0.0, maxScrollExtent());
    // Exact: an animation's last step may be a hair from the one before, and it must land.
    if (clamped == _offset)
        return;
    _offset = clamped;
    updateScrollBar();
    viewport()->update();
    _timeline->scrollController()->notifyScrolled();
}

void MessageListView::scrollContentsBy(int, int)
{
    if (_settingScrollBar)
        return;
    // The user moved the scroll bar (wheel, drag, keys).
    const double offset = verticalScrollBar()->maximum() - verticalScrollBar()->value();
    _offset = std::clamp(offset, 0.0, maxScrollExtent());
    viewport()->update();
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

std::optional<QRectF> MessageListView::rowBox(int row) const
{
    if (row < 0 || row >= int(_rows.size()) || _laidWidth < 0)
        return std::nullopt;
    const Row& r = _rows[size_t(row)];
    const double header = r.dateHeader ? kDateHeaderHeight : 0;
    const double top = rowsOrigin() + rowTop(row) + header - contentTopOfViewport();
    return QRectF(0, top, rowWidth(), r.height - header);
}

int MessageListView::firstVisibleRow(double top) const
{
    if (_tops.empty())
        return 0;
    auto it = std::upper_bound(_tops.begin(), _tops.end(), top + _tops.front());
    return std::max(0, int(it - _tops.begin()) - 1);
}

int MessageListView::rowAt(QPoint point) const
{
    const double y = contentTopOfViewport() + point.y() - rowsOrigin();
    if (y < 0 || y >= _rowsHeight)
        return -1;
    return firstVisibleRow(y);
}

void MessageListView::onPictureChanged(const QString& url)
{
    if (_laidWidth < 0)
        return;
    // A picture's size changes the heights of the rows that show it, and only theirs.
    bool touched = false;
    for (int i = 0; i < int(_rows.size()); ++i) {
        Row& row = _rows[size_t(i)];
        if (row.pictures.contains(url)) {
            row.bubble->invalidate();
            setRowHeight(i, row.bubble->heightFor(_laidWidth, _laidWindowWidth, _palette)
                                + (row.dateHeader ? kDateHeaderHeight : 0));
            noteLaidOut(row);
            touched = true;
        }
    }
    if (touched) {
        finishLayout();
        viewport()->update();
    }
}

void MessageListView::paintEvent(QPaintEvent* event)
{
    QElapsedTimer timer;
    timer.start();
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const double viewTop = contentTopOfViewport();
    const double height = viewportHeight();
    const int width = rowWidth();
    const std::int64_t now = nowMicros();
    if (_loadingRow) {
        const double y = kPadding - viewTop;
        if (y + kLoadingRowHeight > 0) {
            painter.setPen(QPen(QColor::fromRgba(0xFF1A73E8), 2.5, Qt::SolidLine, Qt::RoundCap));
            const QRectF ring(width / 2.0 - 10, y + kLoadingRowHeight / 2.0 - 10, 20, 20);
            painter.drawArc(ring, int((now / 2000) % 360) * 16, 270 * 16);
        }
    }
    const double origin = rowsOrigin();
    const int first = firstVisibleRow(viewTop - origin);
    int last = first - 1;
    for (int i = first; i < int(_rows.size()); ++i) {
        const double top = origin + rowTop(i) - viewTop;
        if (top > height)
            break;
        last = i;
        Row& row = _rows[size_t(i)];
        // A frame of a sticker repaints only its own bubble; the margin keeps a neighbour's
        // glow, which reaches past its row, in the picture.
        if (!event->region().intersects(QRect(0, int(std::floor(top)) - kGlowReach, width, row.height + 2 * kGlowReach)))
            continue;
        double y = top;
        if (row.dateHeader) {
            const QFont font = [] { QFont f; f.setPixelSize(12); f.setWeight(QFont::Medium); return f; }();
            const QFontMetrics fm(font);
            const int labelWidth = fm.horizontalAdvance(row.dateText) + 24;
            const QRectF label(width / 2.0 - labelWidth / 2.0, y + 8, labelWidth, 24);
            QPainterPath path;
            path.addRoundedRect(label, 12, 12);
            painter.fillPath(path, QColor(255, 255, 255, 20));
            painter.setFont(font);
            painter.setPen(QColor::fromRgba(0xFF9E9E9E));
            painter.drawText(label, Qt::AlignCenter, row.dateText);
            y += kDateHeaderHeight;
        }
        const double strength = row.glow.strength(now);
        if (strength > 0)
            HighlightGlow::paint(painter, QRectF(4, y, width - 8, row.height - (row.dateHeader ? kDateHeaderHeight : 0)), strength);
        row.bubble->heightFor(width, windowWidth(), _palette);
        row.bubble->paint(painter, QPoint(0, int(std::lround(y))), _palette);
        noteLaidOut(row);
    }
    painter.end();
    _lastPaintMicros = timer.nsecsElapsed() / 1000;
    // Keep a small margin of laid-out rows around what is visible; the rest only keeps heights.
    trimLayouts(first - 4, last + 4);
    updateOnScreen(first, last);
}

void MessageListView::updateOnScreen(int first, int last)
{
    const qreal ratio = viewport()->devicePixelRatioF();
    const int count = int(_rows.size());
    for (int i = std::max(0, _shownFirst); i <= std::min(_shownLast, count - 1); ++i)
        if (i < first || i > last)
            _rows[size_t(i)].bubble->setOnScreen(false, ratio);
    bool animating = false;
    for (int i = std::max(0, first); i <= std::min(last, count - 1); ++i) {
        MessageBubble* bubble = _rows[size_t(i)].bubble.get();
        bubble->setOnScreen(true, ratio);
        animating = animating || bubble->isAnimating();
    }
    _shownFirst = first;
    _shownLast = last;
    if (animating && !_animationTimer.isActive())
        _animationTimer.start(kAnimationTickMs, [this] { tickAnimations(); });
}

void MessageListView::pauseShown()
{
    const qreal ratio = viewport()->devicePixelRatioF();
    for (int i = std::max(0, _shownFirst); i <= std::min(_shownLast, int(_rows.size()) - 1); ++i)
        _rows[size_t(i)].bubble->setOnScreen(false, ratio);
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
    const std::int64_t now = nowMicros() / 1000;
    const int first = std::max(0, _shownFirst);
    const int count = std::min(_shownLast, int(_rows.size()) - 1) - first + 1;
    bool animating = false;
    QRegion dirty;
    // Decoding is bounded per step: when many frames fall due at once, the ones left over
    // move on at the next step, and the next step starts with them.
    QElapsedTimer spent;
    spent.start();
    int advanced = 0;
    for (int k = 0; k < count; ++k) {
        const int i = first + (_animationCursor + k) % count;
        MessageBubble* bubble = _rows[size_t(i)].bubble.get();
        if (spent.nsecsElapsed() < kAnimationBudgetNs) {
            ++advanced;
            if (bubble->advanceAnimation(now)) {
                if (const auto box = rowBox(i))
                    dirty += bubble->bubbleRect().translated(0, int(std::floor(box->top())));
            }
        }
        animating = animating || bubble->isAnimating();
    }
    _animationCursor = count > 0 ? (_animationCursor + advanced) % count : 0;
    if (!dirty.isEmpty())
        viewport()->update(dirty);
    if (!animating)
        _animationTimer.stop();
}

void MessageListView::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const int row = rowAt(pos);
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
    const bool click = event->button() == Qt::LeftButton && !_longPressFired && row >= 0 && row == _pressRow
        && (pos - _pressPos).manhattanLength() < 8;
    _pressRow = -1;
    if (!click)
        return;
    const auto box = rowBox(row);
    if (!box)
        return;
    MessageBubble* bubble = _rows[size_t(row)].bubble.get();
    bubble->heightFor(rowWidth(), windowWidth(), _palette);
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
    if (const auto box = rowBox(row)) {
        MessageBubble* bubble = _rows[size_t(row)].bubble.get();
        bubble->heightFor(rowWidth(), windowWidth(), _palette);
        const auto hit = bubble->hitTest(QPoint(pos.x(), int(pos.y() - box->top())));
        using T = MessageBubble::Hit::Target;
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
    if (row < 0 || row >= int(_rows.size()))
        return;
    _rows[size_t(row)].bubble->_showContextMenu(globalPos, this);
}

} // namespace nelvik::app
