#pragma once
// A shown top-level window whose only child, edge to edge, is the app's root navigator, as in
// the app's own main window: the screens a test opens go on this navigator. The root is unset
// before the window and its screens go, so nothing torn down with them reaches a dying root.

#include <QSize>
#include <QWidget>

#include <memory>

namespace nelvik::app {
class Navigator;
}

namespace nelvik::test {

class NavigatorWindow {
public:
    explicit NavigatorWindow(QSize size);
    ~NavigatorWindow();
    NavigatorWindow(const NavigatorWindow&) = delete;
    NavigatorWindow& operator=(const NavigatorWindow&) = delete;

    QWidget& widget() { return *_window; }
    app::Navigator& navigator() { return *_navigator; }

private:
    std::unique_ptr<QWidget> _window;
    app::Navigator* _navigator;
};

} // namespace nelvik::test
