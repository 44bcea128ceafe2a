/*
 * Builds a sized, shown top-level window holding one margin-free navigator that becomes the app's
 * root, and gives that root up on destruction.
 */
#include "navigator_window.h"

#include "toolkit/navigator.h"

#include <QVBoxLayout>

namespace nelvik::test {

NavigatorWindow::NavigatorWindow(QSize size) : _window(std::make_unique<QWidget>())
{
    _window->resize(size);
    auto* layout = new QVBoxLayout(_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    _navigator = new app::Navigator(_window.get());
    layout->addWidget(_navigator);
    app::Navigator::setRoot(_navigator);
    _window->show();
}

NavigatorWindow::~NavigatorWindow()
{
    // Another window may have become the root since.
    if (app::Navigator::root() == _navigator)
        app::Navigator::setRoot(nullptr);
    // The root is already cleared here, so the navigator deleted with the window is never left
    // behind as the root.
    _window.reset();
}

} // namespace nelvik::test
