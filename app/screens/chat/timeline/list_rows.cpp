/*
 * Mirrors the timeline's messages as rows that carry a height, a date header, a highlight glow
 * and, for rows near sight, a live MessageBubble; _tops holds each row's top and _height their
 * sum. rebuild remakes every row and must be followed by layOut, which measures the rows and lays
 * the tops out from zero. apply instead patches rows and tops in place from a batch of timeline
 * edits and reports the first row that moved. Bubbles are made on demand by bubble() or refresh,
 * tracked by id in _withBubble, and released by keepBubbles outside the visible range; a row
 * without one keeps only its measured height.
 */
#include "screens/chat/timeline/list_rows.h"

#include "nelvik/core/clock.h"
#include "screens/chat/timeline/timeline_rules.h"

#include <QHash>

#include <algorithm>
#include <utility>
#include <vector>

namespace nelvik::app {

ListRows::ListRows(const MessageTimeline& timeline, std::shared_ptr<MessageBubbleActions> actions)
    : _timeline(timeline), _actions(std::move(actions))
{
}

int ListRows::indexAt(double y) const
{
    if (_tops.empty())
        return 0;
    // Tops may not start at zero, since setHeight can move earlier rows up, so y is taken from the
    // first row's top. Example: tops −50, 0, 80 and y = 60 search for 10, upper_bound stops at
    // index 2, and the row is 1.
    const auto it = std::upper_bound(_tops.begin(), _tops.end(), y + _tops.front());
    return std::max(0, int(it - _tops.begin()) - 1);
}

std::unique_ptr<MessageBubble> ListRows::makeBubble(const Row& row, const Message& message) const
{
    const bool group = _timeline.chat().type == QLatin1String("group");
    return std::make_unique<MessageBubble>(message, message.sender, message.isMine, group, _actions, row.highlighted,
                                           row.showAvatar);
}

void ListRows::rebuild(const Highlight& highlight)
{
    const QList<Message>& messages = _timeline.messages();
    const int n = int(messages.size());
    QHash<QString, int> old;
    old.reserve(int(_rows.size()));
    // Old positions by id let a message that moved keep its bubble, measured height and glow.
    for (int i = 0; i < int(_rows.size()); ++i)
        old.insert(_rows[size_t(i)].id, i);
    std::deque<Row> rows;
    const QDateTime now = Clock::instance().now();
    for (int i = 0; i < n; ++i) {
        const Message& m = messages.at(i);
        Row row;
        row.id = m.id;
        row.showAvatar = TimelineRules::showsAvatar(messages, i);
        row.highlighted = highlight.id && *highlight.id == m.id;
        const auto found = old.constFind(m.id);
        Row* previous = found != old.cend() ? &_rows[size_t(*found)] : nullptr;
        // Reused only when the bubble would look the same: same avatar, same highlight and an
        // equal message.
        if (previous && previous->bubble && previous->showAvatar == row.showAvatar
            && previous->highlighted == row.highlighted && previous->bubble->message() == m) {
            row.bubble = std::move(previous->bubble);
            row.pictures = previous->pictures;
            row.day = previous->day;
            row.bubbleHeight = previous->bubbleHeight;
        } else {
            // A row in sight gets its new bubble at once; the others when they come into sight.
            if (previous && previous->bubble)
                row.bubble = makeBubble(row, m);
            row.day = m.createdAt.toLocalDateAndTime().date;
            row.bubbleHeight = -1;
        }
        if (previous)
            row.glow = previous->glow;
        row.glow.update(row.highlighted, highlight.sequence, highlight.nowMicros);
        rows.push_back(std::move(row));
    }
    for (int i = 0; i < n; ++i) {
        Row& row = rows[size_t(i)];
        // A second pass, because a header depends on the day of the row before, which the first
        // pass has set for every row.
        row.dateHeader = TimelineRules::startsDay(row.day, i == 0 ? std::nullopt : std::optional<QDate>(rows[size_t(i - 1)].day));
        if (row.dateHeader)
            row.dateText = TimelineRules::_formatDateHeader(messages.at(i).createdAt, now);
    }
    _rows = std::move(rows);
    // Records the bounds of the current local day in microseconds, the day within which the header
    // texts here were formatted.
    _headersDayStartMicros = now.date().startOfDay().toMSecsSinceEpoch() * 1000;
    _headersDayEndMicros = now.date().addDays(1).startOfDay().toMSecsSinceEpoch() * 1000;
    _withBubble.clear();
    for (const Row& row : _rows)
        if (row.bubble)
            _withBubble.insert(row.id);
}

void ListRows::layOut(int rowWidth, int windowWidth, const BubblePalette& palette)
{
    const bool sameWidths = rowWidth == _width && windowWidth == _windowWidth;
    _width = rowWidth;
    _windowWidth = windowWidth;
    const QList<Message>& messages = _timeline.messages();
    for (int i = 0; i < int(_rows.size()); ++i) {
        Row& row = _rows[size_t(i)];
        // A row out of sight keeps its height while the widths stay.
        if (row.bubble || !sameWidths || row.bubbleHeight < 0)
            measure(i, messages.at(i), palette);
        row.height = row.bubbleHeight + (row.dateHeader ? kDateHeaderHeight : 0);
    }
    // Tops are laid out from zero again, which drops any offset that setHeight left.
    recomputeTops();
}

void ListRows::measure(int i, const Message& message, const BubblePalette& palette, bool keep)
{
    Row& row = _rows[size_t(i)];
    // While _width is negative the height stays unknown (−1), and layOut measures the row again.
    if (_width < 0) {
        row.bubbleHeight = -1;
        return;
    }
    // keep (passed by refresh) makes a lasting bubble and records it; otherwise an existing bubble
    // is reused.
    if (!row.bubble && keep) {
        row.bubble = makeBubble(row, message);
        ++_bubblesMade;
        _withBubble.insert(row.id);
    }
    if (row.bubble) {
        row.bubbleHeight = row.bubble->heightFor(_width, _windowWidth, palette);
        row.pictures = row.bubble->pictureUrls();
        return;
    }
    // A passing bubble: the row keeps only what it measured.
    const std::unique_ptr<MessageBubble> passing = makeBubble(row, message);
    row.bubbleHeight = passing->heightFor(_width, _windowWidth, palette);
    row.pictures = passing->pictureUrls();
}

// Returns nullopt when the batch cannot be applied row by row (a Reset, an edit out of range, or a
// row count that ends unlike the timeline's); otherwise returns the first index from which rows
// may have changed or moved, at most the row count.
std::optional<int> ListRows::apply(const QList<MessageTimeline::Edit>& edits, const Highlight& highlight,
                                   const BubblePalette& palette)
{
    using Kind = MessageTimeline::Edit::Kind;
    // Positions to refresh afterwards, with whether their message is new or changed: the rows
    // an edit made or changed, and their neighbours (the avatar looks at the next row, the
    // separator at the one before).
    std::vector<std::pair<int, bool>> touched;
    const auto shift = [&](int from, int delta) {
        for (auto& [p, changed] : touched)
            if (p >= from)
                p += delta;
    };
    const auto touch = [&](int first, int count) {
        // Example: inserting two rows at 2 touches 1 and 4 as neighbours and 2 and 3 as new.
        touched.emplace_back(first - 1, false);
        for (int p = first; p < first + count; ++p)
            touched.emplace_back(p, true);
        touched.emplace_back(first + count, false);
    };
    // Rows in front of every edit keep their index, their look and their place; a later edit
    // further up lowers the bound, so the smallest first of them all holds for the whole list.
    int firstChanged = int(_rows.size());
    for (const MessageTimeline::Edit& edit : edits) {
        const int size = int(_rows.size());
        if (edit.kind == Kind::Reset || edit.first < 0 || edit.count < 0
            || edit.first + (edit.kind == Kind::Insert ? 0 : edit.count) > size)
            return std::nullopt;
        firstChanged = std::min(firstChanged, edit.first);
        switch (edit.kind) {
        case Kind::Reset:
            return std::nullopt;
        case Kind::Insert: {
            shift(edit.first, edit.count);
            // New rows start with no height at the place they go; refresh() sizes them.
            const double top = edit.first < size ? _tops[size_t(edit.first)]
                               : size > 0     ? _tops.back() + _rows.back().height
                                              : 0.0;
            for (int k = 0; k < edit.count; ++k)
                _rows.emplace(_rows.begin() + edit.first);
            // Every new top equals the place the rows go, so while they have no height they leave
            // all later tops right until refresh sets the heights.
            _tops.insert(_tops.begin() + edit.first, size_t(edit.count), top);
            touch(edit.first, edit.count);
            break;
        }
        case Kind::Replace:
            touch(edit.first, edit.count);
            break;
        case Kind::Remove:
            for (int p = edit.first + edit.count - 1; p >= edit.first; --p) {
                // Zeroing the heights first moves the following tops up and shrinks _height
                // through setHeight, so the tops stay consistent once the rows are erased.
                setHeight(p, 0);
                _withBubble.remove(_rows[size_t(p)].id);
            }
            _rows.erase(_rows.begin() + edit.first, _rows.begin() + edit.first + edit.count);
            _tops.erase(_tops.begin() + edit.first, _tops.begin() + edit.first + edit.count);
            // Positions inside the removed range become −1 and are skipped later.
            for (auto& [p, changed] : touched)
                if (p >= edit.first && p < edit.first + edit.count)
                    p = -1;
            shift(edit.first + edit.count, -edit.count);
            touch(edit.first, 0);
            break;
        }
    }
    if (_rows.size() != size_t(_timeline.messages().size()))
        return std::nullopt;
    // Sorting puts equal positions together; the loop folds them into one refresh that counts as
    // changed if any entry was.
    std::sort(touched.begin(), touched.end());
    // In order, so that a row's older neighbour has its day before the row looks at it.
    for (size_t k = 0; k < touched.size(); ++k) {
        const int p = touched[k].first;
        bool changed = touched[k].second;
        while (k + 1 < touched.size() && touched[k + 1].first == p)
            changed = touched[++k].second || changed;
        // −1 and one past the end come from neighbours of edits at the edges and are dropped here.
        if (p >= 0 && p < int(_rows.size()) && refresh(p, highlight, palette, changed))
            firstChanged = std::min(firstChanged, p);
    }
    return std::min(firstChanged, int(_rows.size()));
}

bool ListRows::refresh(int i, const Highlight& highlight, const BubblePalette& palette, bool messageChanged)
{
    const QList<Message>& messages = _timeline.messages();
    const Message& m = messages.at(i);
    Row& row = _rows[size_t(i)];
    // A freshly inserted row, or a slot now holding a different message, takes the new id; the old
    // glow belonged to the other message, and the bubble is remade below.
    if (row.id != m.id) {
        _withBubble.remove(row.id);
        row.glow = HighlightGlow();
        row.id = m.id;
        messageChanged = true;
    }
    const bool showAvatar = TimelineRules::showsAvatar(messages, i);
    const bool highlighted = highlight.id && *highlight.id == m.id;
    bool changed = false;
    // A new or edited message, or a change of highlight, remakes the bubble (only if the row had
    // one) and forgets the height.
    if (messageChanged || row.highlighted != highlighted || (row.bubble && !(row.bubble->message() == m))) {
        changed = true;
        row.showAvatar = showAvatar;
        row.highlighted = highlighted;
        row.day = m.createdAt.toLocalDateAndTime().date;
        if (row.bubble)
            row.bubble = makeBubble(row, m);
        row.bubbleHeight = -1;
    } else if (row.showAvatar != showAvatar) {
        // The author's run grew or shrank: the avatar moves, the message stays.
        changed = true;
        row.showAvatar = showAvatar;
        if (row.bubble)
            row.bubble->setShowAvatar(showAvatar);
        row.bubbleHeight = -1;
    }
    if (row.bubble)
        _withBubble.insert(row.id);
    row.glow.update(highlighted, highlight.sequence, highlight.nowMicros);
    const bool dateHeader = TimelineRules::startsDay(row.day, i == 0 ? std::nullopt : std::optional<QDate>(_rows[size_t(i - 1)].day));
    QString dateText = dateHeader ? TimelineRules::_formatDateHeader(m.createdAt, Clock::instance().now()) : QString();
    changed = changed || dateHeader != row.dateHeader || dateText != row.dateText;
    row.dateHeader = dateHeader;
    row.dateText = std::move(dateText);
    // A row made or changed here is mostly the newest, in sight: the bubble that measured it
    // stays for the paint (the next layout lets it go when the row is out of sight).
    if (row.bubbleHeight < 0)
        measure(i, m, palette, true);
    // A height still −1 (no width yet) counts as 0, so the tops stay sums of real heights.
    const int height = std::max(0, row.bubbleHeight) + (row.dateHeader ? kDateHeaderHeight : 0);
    changed = changed || height != row.height;
    setHeight(i, height);
    // True when the look, the header or the height changed; apply lowers its first changed index
    // with it.
    return changed;
}

bool ListRows::pictureChanged(const QString& url, const BubblePalette& palette)
{
    bool touched = false;
    const QList<Message>& messages = _timeline.messages();
    for (int i = 0; i < int(_rows.size()); ++i) {
        Row& row = _rows[size_t(i)];
        if (!row.pictures.contains(url))
            continue;
        if (row.bubble)
            row.bubble->invalidate();
        // Rows showing the picture are measured again; a row without a bubble measures through a
        // passing one, and setHeight keeps the tops in step.
        measure(i, messages.at(i), palette);
        setHeight(i, std::max(0, row.bubbleHeight) + (row.dateHeader ? kDateHeaderHeight : 0));
        touched = true;
    }
    return touched;
}

MessageBubble& ListRows::bubble(int i, const BubblePalette& palette)
{
    Row& row = _rows[size_t(i)];
    if (!row.bubble) {
        row.bubble = makeBubble(row, _timeline.messages().at(i));
        ++_bubblesMade;
        _withBubble.insert(row.id);
        // Lays the new bubble out at the current widths before use; the row's stored height is
        // left as it was.
        if (_width > 0)
            row.bubble->heightFor(_width, _windowWidth, palette);
    }
    return *row.bubble;
}

void ListRows::keepBubbles(int first, int last)
{
    for (auto it = _withBubble.begin(); it != _withBubble.end();) {
        const int i = _timeline.indexOf(*it);
        if (i < 0 || i >= int(_rows.size()) || _rows[size_t(i)].id != *it) {
            // Gone from the list, or the rows lag the timeline: only a missing row is forgotten.
            it = i < 0 ? _withBubble.erase(it) : std::next(it);
            continue;
        }
        if (i >= first && i <= last) {
            ++it;
            continue;
        }
        // Outside first..last the bubble is dropped; the row keeps its height and picture list.
        _rows[size_t(i)].bubble.reset();
        it = _withBubble.erase(it);
    }
}

void ListRows::setHeight(int i, int height)
{
    Row& row = _rows[size_t(i)];
    const int delta = height - row.height;
    if (delta == 0)
        return;
    row.height = height;
    const int n = int(_rows.size());
    // Shifts whichever side is shorter: from the middle on, the rows after i move down by delta;
    // before it, the rows up to i move up, so the rows after stay put and tops can go below zero.
    // Example: with 10 rows, row 2 grows by 20, tops 0..2 drop by 20, and rows 3..9 keep theirs.
    if (i >= n / 2) {
        for (int j = i + 1; j < n; ++j)
            _tops[size_t(j)] += delta;
    } else {
        for (int j = 0; j <= i; ++j)
            _tops[size_t(j)] -= delta;
    }
    _height += delta;
}

void ListRows::recomputeTops()
{
    _tops.resize(_rows.size());
    double y = 0;
    for (size_t i = 0; i < _rows.size(); ++i) {
        _tops[i] = y;
        y += _rows[i].height;
    }
    _height = y;
}

} // namespace nelvik::app
