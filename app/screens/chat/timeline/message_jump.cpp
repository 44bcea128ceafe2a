/*
 * Carries out a jump to a message and the highlight that follows it. _scrollToMessageWithCenter()
 * loads older pages through the timeline until the message is held, waits for the list to lay that
 * row out, then animates the scroll controller so the row's centre sits at the middle of the view
 * and starts the highlight. The highlight id and its sequence are what the list reads on each
 * changed() signal, and a single-shot timer clears the id. A Guard and _disposed are checked after
 * every suspension, because the object may be gone or disposed by the time a coroutine resumes.
 */
#include "screens/chat/timeline/message_jump.h"

#include "nelvik/core/awaitables.h"
#include "nelvik/core/clock.h"
#include "nelvik/core/guard.h"
#include "screens/chat/timeline/message_timeline.h"
#include "screens/chat/timeline/scroll_controller.h"

#include <algorithm>

namespace nelvik::app {

MessageJump::MessageJump(MessageTimeline* timeline, QObject* parent) : QObject(parent), _timeline(timeline) {}

MessageJump::~MessageJump()
{
    dispose();
}

void MessageJump::dispose()
{
    // The destructor calls this too, so a second call does nothing.
    if (_disposed)
        return;
    _disposed = true;
    cancelHighlightTimer();
}

void MessageJump::notifyChanged()
{
    if (!_disposed)
        emit changed();
}

void MessageJump::cancelHighlightTimer()
{
    if (_highlightTimer) {
        Clock::instance().cancel(*_highlightTimer);
        _highlightTimer.reset();
    }
}

Task<void> MessageJump::_scrollToMessageWithCenter(QString messageId)
{
    Guard guard(this);
    // Only one search runs at a time: a jump that starts while another is loading pages ends here
    // without a toast or a highlight.
    if (_isSearchingMessage || _disposed)
        co_return;
    MessageTimeline* timeline = _timeline;
    if (!timeline->contains(messageId)) {
        _isSearchingMessage = true;
        notifyChanged();
        int pages = 0;
        // The loop ends once the message is held, the timeline has no older pages, or kMaxPages
        // (50) loads have been started; waiting for a load already under way does not count as a
        // page.
        while (guard && !_disposed) {
            if (timeline->contains(messageId) || !timeline->hasMoreMessages() || pages >= kMaxPages)
                break;
            if (timeline->isLoadingMore()) {
                // Another load is on its way: wait for it instead of spending a page on a
                // call that would return at once.
                try {
                    co_await nelvik::signal(timeline, &MessageTimeline::olderPageSettled);
                } catch (...) {
                    // Any exception from the wait ends the jump.
                    co_return;
                }
                continue;
            }
            ++pages;
            co_await timeline->_loadMessages(true);
        }
        if (!guard || _disposed)
            co_return;
        // The searching flag is cleared before the outcome is reported, so the list stops showing
        // the search before a toast or the scroll.
        _isSearchingMessage = false;
        notifyChanged();
        if (!timeline->contains(messageId)) {
            emit toastRequested(ToastIcon::Error, QStringLiteral("Сообщение не найдено"));
            co_return;
        }
        co_await delay(100);
        if (!guard || _disposed)
            co_return;
    }
    // The list lays its rows out as soon as it sees the new ones; should it not have yet,
    // wait for its next layout pass rather than for a guessed time.
    ScrollController* scroll = timeline->scrollController();
    std::optional<QRectF> box;
    // Waits through at most 10 layout passes. It stops early when the row has a box, when the
    // message is not in the timeline (row -1), or when the controller has no client.
    for (int pass = 0; pass < 10 && scroll->hasClients(); ++pass) {
        const int row = timeline->indexOf(messageId);
        box = row >= 0 ? scroll->client()->rowBox(row) : std::nullopt;
        if (box || row < 0)
            break;
        try {
            co_await nelvik::signal(scroll, &ScrollController::laidOut);
        } catch (...) {
            co_return;
        }
        if (!guard || _disposed)
            co_return;
    }
    const auto curve = ScrollController::Curve::EaseInOutCubic;
    if (box) {
        const double half = scroll->viewportHeight() / 2;
        // The controller's offset grows towards older rows. For example, with a viewport of 600
        // (half 300), offset 500 and a box centred at y 100, the target is 500 - (100 - 300) =
        // 700: the list moves down 200 and the centre lands at 300.
        const double target = scroll->offset() - (box->center().y() - half);
        scroll->animateTo(std::clamp(target, 0.0, std::max(0.0, scroll->maxScrollExtent())), 400, curve);
    } else {
        const int index = timeline->indexOf(messageId);
        if (index < 0 || !scroll->hasClients()) {
            emit toastRequested(ToastIcon::Info, QStringLiteral("Не удалось найти сообщение"));
            co_return;
        }
        // When no box is known, this assumes 84 px per row, counted from the newest end, minus
        // half the viewport plus half a row. For example, with 10 messages, index 2, and a 600 px
        // viewport: 7 × 84 - 300 + 42 = 330.
        const double estimate =
            double(timeline->messages().size() - index - 1) * 84 - scroll->viewportHeight() / 2 + 42;
        scroll->animateTo(std::clamp(estimate, 0.0, std::max(0.0, scroll->maxScrollExtent())), 400, curve);
    }
    // The highlight starts on both paths, including the estimated scroll.
    _highlightMessage(messageId);
}

Task<void> MessageJump::_handleReplyPreviewTap(std::optional<QString> repliedId, std::optional<QString> quotedText,
                                               std::optional<QString> quotedAuthor)
{
    Guard guard(this);
    if (repliedId) {
        co_await _scrollToMessageWithCenter(*repliedId);
        if (!guard || _disposed)
            co_return;
        // A held message means the jump was enough. When it was not found, or the jump returned at
        // once because another search was running, the quote dialog is shown instead.
        if (_timeline->contains(*repliedId))
            co_return;
    }
    if (!guard || _disposed)
        co_return;
    // The author is shown with an "@" prefix, or left empty when unknown; a missing quote gets a
    // fixed placeholder text.
    emit quoteDialogRequested(quotedAuthor ? QStringLiteral("@") + *quotedAuthor : QString(),
                              quotedText ? *quotedText : QStringLiteral("Содержимое недоступно"));
}

void MessageJump::_highlightMessage(const QString& messageId)
{
    if (_disposed)
        return;
    cancelHighlightTimer();
    _highlightedMessageId = messageId;
    // The sequence changes even when the id is the same, so jumping twice to one message makes it
    // glow again.
    ++_highlightSequence;
    notifyChanged();
    // The timer handle is cleared before anything else, so a later cancelHighlightTimer() does not
    // try to cancel a timer that has already fired.
    _highlightTimer = Clock::instance().singleShot(kHighlightMs, this, [this] {
        _highlightTimer.reset();
        if (_disposed)
            return;
        _highlightedMessageId.reset();
        notifyChanged();
    });
}

void MessageJump::clearHighlight()
{
    cancelHighlightTimer();
    _highlightedMessageId.reset();
    notifyChanged();
}

} // namespace nelvik::app
