#include "host_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QVBoxLayout>

namespace nelvik::runner {

HostWindow::HostWindow(engine::Project project) : _project(std::move(project))
{
    setAttribute(Qt::WA_DontShowOnScreen, false);
}

HostWindow::~HostWindow()
{
    BeforeClose();
}

bool HostWindow::Open(const QString& title, int x, int y, int width, int height)
{
    setWindowTitle(title);
    // Qt scales device-independent pixels to the monitor itself.
    setGeometry(x, y, width, height);
    return AfterOpen();
}

bool HostWindow::AfterOpen()
{
    const qreal dpr = devicePixelRatioF();
    _viewController = engine::ViewController::Create(int(width() * dpr), int(height() * dpr), _project);
    if (!_viewController->engine() || !_viewController->view())
        return false;
    RegisterPlatformPlugins(_viewController->engine());
    AttachContent(static_cast<QWidget*>(_viewController->view()->GetNativeWindow()));
    QPointer<HostWindow> self(this);
    _viewController->engine()->SetNextFrameCallback([self] {
        if (self)
            self->showNormal();
    });
    _viewController->view()->ForceRedraw();
    return true;
}

void HostWindow::AttachContent(QWidget* content)
{
    _content = content;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    content->setFocus();
    setFocusProxy(content);
}

void HostWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (!event->isAccepted())
        return;
    BeforeClose();
    // The loop ends with the window even when it was closed before it was ever shown (a
    // signal during start-up), which would not count as the last window closing.
    QCoreApplication::quit();
}

void HostWindow::BeforeClose()
{
    _viewController.reset();
}

} // namespace nelvik::runner
