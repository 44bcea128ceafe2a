/*
 * Stacks OverlayEntry widgets as children of a host widget, above its pages. The Overlay filters
 * its host's events: a resize or show relays out each live entry, and a newly added child queues a
 * re-raise. An entry's removed signal takes it off the list. of and forHost find or make the
 * overlay for a widget, preferring a Navigator's.
 */
#include "toolkit/overlay.h"

#include "toolkit/navigator.h"

#include "nelvik/core/guard.h"

#include <QEvent>

namespace nelvik::app {

OverlayEntry::OverlayEntry(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground, false);
}

OverlayEntry::~OverlayEntry() = default;

void OverlayEntry::relayout(const QRect& hostRect)
{
    setGeometry(hostRect);
}

void OverlayEntry::remove()
{
    // A repeat call returns early, so removed is emitted once.
    if (_removed)
        return;
    _removed = true;
    // Deleted on a later turn of the event loop; not shown from now on.
    Guard::retire(this);
    hide();
    emit removed();
    // Deletion waits for the event loop, so code still running in the entry's own handler can
    // finish.
    deleteLater();
}

Overlay::Overlay(QWidget* host) : QObject(host), _host(host)
{
    setObjectName(QStringLiteral("overlay"));
    host->installEventFilter(this);
}

void Overlay::insert(OverlayEntry* entry)
{
    // Entries are QPointers, so deleted ones turn null and are pruned on each insert.
    _entries.removeAll(nullptr);
    entry->setParent(_host);
    _entries.append(entry);
    connect(entry, &OverlayEntry::removed, this, [this, entry] { _entries.removeAll(entry); });
    entry->relayout(_host->rect());
    entry->show();
    entry->raise();
    // raiseEntries raises in insertion order, so the newest entry ends on top.
    raiseEntries();
}

QList<OverlayEntry*> Overlay::entries() const
{
    QList<OverlayEntry*> out;
    for (const auto& e : _entries)
        if (e && !e->isRemoved())
            out << e.data();
    return out;
}

void Overlay::raiseEntries()
{
    for (OverlayEntry* e : entries())
        e->raise();
}

Overlay* Overlay::forHost(QWidget* host)
{
    if (!host)
        return nullptr;
    if (auto* nav = qobject_cast<Navigator*>(host))
        return nav->overlay();
    // Matches the object name the constructor sets; direct children only, so an overlay of a
    // nested widget is not reused.
    if (auto* existing = host->findChild<Overlay*>(QStringLiteral("overlay"), Qt::FindDirectChildrenOnly))
        return existing;
    return new Overlay(host);
}

Overlay* Overlay::of(QWidget* context)
{
    if (!context)
        return nullptr;
    // The nearest navigator up the parent chain wins.
    for (QWidget* w = context; w; w = w->parentWidget()) {
        if (auto* nav = qobject_cast<Navigator*>(w))
            return nav->overlay();
    }
    // Not on a navigator: the root navigator when the context is in the same window.
    if (auto* root = Navigator::root(); root && root->window() == context->window())
        return root->overlay();
    return forHost(context->window());
}

bool Overlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _host && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        for (OverlayEntry* e : entries())
            e->relayout(_host->rect());
    }
    if (watched == _host && event->type() == QEvent::ChildAdded)
        // A page added after an entry must not cover it.
        QMetaObject::invokeMethod(this, &Overlay::raiseEntries, Qt::QueuedConnection);
    // Events are passed on, never swallowed.
    return QObject::eventFilter(watched, event);
}

} // namespace nelvik::app
