#pragma once
// Overlays on the main window: toasts, snack bars, dialogs, bottom sheets and popup menus are
// entries stacked above the pages of a host (the navigator), never separate windows and never
// nested event loops. Tests find them among the host's children.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace nelvik::app {

class Overlay;

// One entry of an overlay. It is a child of the host; the overlay keeps it above the pages
// and calls relayout() whenever the host's size changes.
class OverlayEntry : public QWidget {
    Q_OBJECT
public:
    explicit OverlayEntry(QWidget* parent = nullptr);
    ~OverlayEntry() override;

    // Places the entry in the host's rectangle; the default fills it.
    virtual void relayout(const QRect& hostRect);
    // Takes the entry off the overlay and deletes it later. Safe to call more than once.
    void remove();
    bool isRemoved() const { return _removed; }

signals:
    void removed();

private:
    bool _removed = false;
};

class Overlay : public QObject {
    Q_OBJECT
public:
    // Attaches an overlay to `host` (the host owns it).
    explicit Overlay(QWidget* host);

    QWidget* host() const { return _host; }
    // Reparents the entry to the host, places it above everything and shows it.
    void insert(OverlayEntry* entry);
    // Entries still shown, bottom to top.
    QList<OverlayEntry*> entries() const;
    template <typename T>
    QList<T*> entriesOf() const
    {
        QList<T*> out;
        for (OverlayEntry* e : entries())
            if (auto* t = qobject_cast<T*>(e))
                out << t;
        return out;
    }
    // Keeps the entries above pages added later.
    void raiseEntries();

    // The overlay for a widget: the nearest navigator's above it, else the one of its window
    // (made on demand). Null for a null context.
    static Overlay* of(QWidget* context);
    // The host's overlay, made on demand.
    static Overlay* forHost(QWidget* host);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _host;
    QList<QPointer<OverlayEntry>> _entries;
};

} // namespace nelvik::app
