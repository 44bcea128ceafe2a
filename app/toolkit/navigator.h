#pragma once
// The one navigation stack of the app: push, replace, replace the whole stack, pop, with one
// standard page transition (the new page slides in from the right over 300 ms; the page
// beneath stays until it has arrived). Pages are owned by the navigator. A page that leaves
// (pop, replace, replaceAll) lives through its slide-out, but its guards (nelvik/core/guard.h)
// say it is gone from the moment it starts to leave. The navigator also hosts the overlay in
// which toasts, snack bars and dialogs live, so they outlive the screen that opened them.

#include <QList>
#include <QPointer>
#include <QWidget>

namespace nelvik::app {

class AnimationController;
class Overlay;

class Navigator : public QWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget* parent = nullptr);
    ~Navigator() override;

    // Every change takes effect at once (pages() and top() tell the new stack); only the
    // picture is animated.
    void push(QWidget* page);
    // Replaces the top page (the old one is deleted once the new one has arrived).
    void replace(QWidget* page);
    // Makes `page` the only page: nothing lies beneath it and there is no way back.
    void replaceAll(QWidget* page);
    // Removes the top page; false when it is the only one.
    bool pop();
    bool canPop() const { return _pages.size() > 1; }

    QWidget* top() const { return _pages.isEmpty() ? nullptr : _pages.last().data(); }
    QList<QWidget*> pages() const;
    Overlay* overlay() const { return _overlay; }
    // Whether the page transition is still running.
    bool isAnimating() const;

    // The nearest navigator at or above `context`, else the root navigator.
    static Navigator* of(QWidget* context);
    // The application's root navigator (set by the root application object).
    static Navigator* root();
    static void setRoot(Navigator* navigator);

    static constexpr int kTransitionMs = 300;

signals:
    void currentChanged(QWidget* page);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void transition(QWidget* incoming, QList<QWidget*> leaving, bool backwards);
    void finishTransition();
    void layoutPages();

    QList<QPointer<QWidget>> _pages;
    QList<QPointer<QWidget>> _leaving; // deleted when the transition ends
    QPointer<QWidget> _moving;
    bool _backwards = false;
    AnimationController* _transition;
    Overlay* _overlay;
};

} // namespace nelvik::app
