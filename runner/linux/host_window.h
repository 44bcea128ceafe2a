#pragma once
// The main window of the Linux host: a top-level widget whose client area is filled by the
// engine's view. Mirrors the Win32 host's HostWindow on Qt.

#include "nelvik/engine/engine.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace nelvik::runner {

class HostWindow : public QWidget {
public:
    explicit HostWindow(engine::Project project);
    ~HostWindow() override;

    // Creates the hidden window at (x, y) with width × height device-independent pixels,
    // starts the engine and registers the plugins. Gives false when the engine or its view
    // cannot be started. The window shows itself after the engine's first frame.
    bool Open(const QString& title, int x, int y, int width, int height);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool AfterOpen();
    void AttachContent(QWidget* content);
    void BeforeClose();

    engine::Project _project;
    std::unique_ptr<engine::ViewController> _viewController;
    QPointer<QWidget> _content;
};

// Registers the twelve plugins with the engine, in their fixed order.
void RegisterPlatformPlugins(engine::Engine* engine);

} // namespace nelvik::runner
