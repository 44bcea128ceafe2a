/*
 * push puts a page on the context's navigator and suspends until the page emits closed; closeWith
 * emits that signal once and pops the page if it is on top.
 */
#include "toolkit/route_page.h"

#include "toolkit/navigator.h"

#include "nelvik/core/awaitables.h"

namespace nelvik::app {

Task<QVariant> RoutePage::push(QWidget* context, RoutePage* page)
{
    Navigator* navigator = Navigator::of(context);
    if (!navigator) {
        // With no navigator the page is deleted and the result is invalid.
        delete page;
        co_return QVariant();
    }
    navigator->push(page);
    try {
        auto [result] = co_await nelvik::signal(page, &RoutePage::closed);
        co_return result;
    } catch (const Error&) { // the page was deleted without closing itself
        co_return QVariant();
    }
}

void RoutePage::closeWith(const QVariant& result)
{
    if (_closed)
        return;
    _closed = true;
    emit closed(result);
    // A page that is not on top stays on the stack.
    if (Navigator* navigator = Navigator::of(this); navigator && navigator->top() == this)
        navigator->pop();
}

} // namespace nelvik::app
