/*
 * Keeps a stack of page widgets and animates changes between them with one AnimationController.
 * Each change edits _pages at once and then calls transition(), which parents and shows the
 * incoming page, moves leaving pages to _leaving and picks the single page (_moving) that slides.
 * Each animation tick re-runs layoutPages() to offset that page. finishTransition() deletes
 * leaving pages that are not back on the stack and hides every page but the top. A process-wide
 * root navigator is held in a QPointer.
 */
#include "toolkit/navigator.h"

#include "toolkit/animation_controller.h"
#include "toolkit/overlay.h"

#include "nelvik/core/guard.h"

#include <QEasingCurve>
#include <QResizeEvent>

namespace nelvik::app {

namespace {
QPointer<Navigator>& rootNavigator()
{
    // A QPointer, so root() gives null once the navigator it names is destroyed.
    static QPointer<Navigator> root;
    return root;
}
} // namespace

Navigator::Navigator(QWidget* parent)
    : QWidget(parent), _transition(new AnimationController(kTransitionMs, this)), _overlay(new Overlay(this))
{
    setObjectName(QStringLiteral("navigator"));
    connect(_transition, &AnimationController::valueChanged, this, [this] { layoutPages(); });
    connect(_transition, &AnimationController::completed, this, &Navigator::finishTransition);
}

Navigator::~Navigator()
{
    if (rootNavigator() == this)
        rootNavigator() = nullptr;
}

Navigator* Navigator::root()
{
    return rootNavigator();
}

void Navigator::setRoot(Navigator* navigator)
{
    rootNavigator() = navigator;
}

Navigator* Navigator::of(QWidget* context)
{
    for (QWidget* w = context; w; w = w->parentWidget()) {
        if (auto* nav = qobject_cast<Navigator*>(w))
            return nav;
    }
    // Falls back to the root when the context is null or lies inside no navigator.
    return root();
}

QList<QWidget*> Navigator::pages() const
{
    QList<QWidget*> out;
    // Pages already deleted elsewhere are skipped; their null QPointers stay in _pages.
    for (const auto& p : _pages)
        if (p)
            out << p.data();
    return out;
}

bool Navigator::isAnimating() const
{
    return _transition->isAnimating();
}

void Navigator::push(QWidget* page)
{
    _pages.append(page);
    transition(page, {}, false);
}

void Navigator::replace(QWidget* page)
{
    QList<QWidget*> leaving;
    if (!_pages.isEmpty()) {
        // A top entry whose page was already deleted leaves nothing to animate out.
        if (auto old = _pages.takeLast())
            leaving << old.data();
    }
    _pages.append(page);
    transition(page, leaving, false);
}

void Navigator::replaceAll(QWidget* page)
{
    // Taken before clearing, so every live page slides out; a page that is also the new one
    // survives, because the retire and delete steps skip anything back in _pages.
    QList<QWidget*> leaving = pages();
    _pages.clear();
    _pages.append(page);
    transition(page, leaving, false);
}

bool Navigator::pop()
{
    // The last page is never popped, so pop() cannot empty the stack.
    if (_pages.size() <= 1)
        return false;
    QWidget* old = _pages.takeLast();
    // top() is now the page beneath, which is uncovered as the old page slides out.
    transition(top(), {old}, true);
    return true;
}

void Navigator::transition(QWidget* incoming, QList<QWidget*> leaving, bool backwards)
{
    // A transition still running ends at once; its leaving pages go now.
    if (_transition->isAnimating())
        finishTransition();
    // A leaving page is no longer shown from now on, though it lives through its slide-out:
    // what its coroutines get back then changes nothing on it.
    for (QWidget* w : leaving) {
        if (w && !_pages.contains(w))
            Guard::retire(w);
        _leaving.append(w);
    }
    // The counterpart of retire above, for a page that had left and now comes back.
    Guard::restore(incoming);
    incoming->setParent(this);
    incoming->setGeometry(rect());
    incoming->show();
    if (backwards) {
        // The page going back slides out above the one it uncovers.
        for (QWidget* w : leaving)
            if (w)
                w->raise();
        // Going back, the last leaving page is the one that slides; with nothing leaving there is
        // no animation.
        _moving = leaving.isEmpty() ? nullptr : leaving.last();
    } else {
        incoming->raise();
        _moving = incoming;
    }
    _backwards = backwards;
    // The overlay's entries are raised again so dialogs and toasts stay above the new page.
    _overlay->raiseEntries();
    emit currentChanged(incoming);
    // A hidden navigator, or a change with nothing to move, completes at once without animating.
    if (!isVisible() || !_moving) {
        finishTransition();
        return;
    }
    _transition->setValue(0.0);
    _transition->forward();
    layoutPages();
}

void Navigator::finishTransition()
{
    _transition->stop();
    _moving = nullptr;
    const auto leaving = std::exchange(_leaving, {});
    for (const auto& w : leaving) {
        if (w && !_pages.contains(w)) {
            // Hidden first, so the page is not seen between now and its deferred deletion.
            w->hide();
            w->deleteLater();
        }
    }
    // Pages beneath the top are hidden: only the top one is seen and takes input.
    for (const auto& p : _pages)
        if (p && p != top())
            p->hide();
    layoutPages();
}

void Navigator::layoutPages()
{
    const QRect full = rect();
    for (const auto& p : _pages)
        if (p)
            p->setGeometry(full);
    for (const auto& w : _leaving)
        if (w)
            w->setGeometry(full);
    if (_moving && _transition->isAnimating()) {
        const double t = _transition->transformed(QEasingCurve(QEasingCurve::OutCubic));
        // Forward, the incoming page starts one width to the right and eases to 0; backwards, the
        // leaving page eases from 0 to one width. Example: width 400 and t 0.5 going forward give
        // an offset of 200.
        const int offset = _backwards ? int(width() * t) : int(width() * (1.0 - t));
        _moving->move(offset, 0);
    }
}

void Navigator::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Keeps every page sized to the navigator, including during a transition.
    layoutPages();
}

} // namespace nelvik::app
