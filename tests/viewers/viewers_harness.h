#pragma once
// What the viewer tests share: a dev server of their own, the real platform services, and a
// window whose root navigator shows a bare screen widget. Links and files reach a stand-in
// opener on PATH (named xdg-open, as the launcher looks it up) that writes each target to a
// log and exits with the code the test asks for.

#include "devserver_fixture.h"
#include "navigator_window.h"
#include "nelvik/engine/service_registry.h"
#include "nelvik/test/await.h"

#include "toolkit/navigator.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <optional>

namespace nelvik::test {

class ViewersHarness {
public:
    ViewersHarness();
    ~ViewersHarness();

    DevServer& server() { return *_server; }
    QWidget& window() { return _window->widget(); }
    app::Navigator& navigator() { return _window->navigator(); }
    // A fresh screen on the navigator (the one before it is replaced).
    QWidget* newScreen();
    QWidget* screen() const { return _screen; }

    // What the opener was asked to open, one target per call.
    QStringList launched() const;
    void clearLaunched();
    // The exit code of the next openings (0 opens).
    void setOpenerExitCode(int code);

    // The documents directory of this test's home and a cache folder in it.
    QString documentsDir() const;
    QString cacheDir(const QString& name) const;
    // Files in a cache folder (part files included).
    QStringList cacheFiles(const QString& name) const;

    std::optional<QString> toast() const;
    void clearToast();

private:
    std::unique_ptr<DevServer> _server;
    std::unique_ptr<engine::ServiceRegistry> _registry;
    std::unique_ptr<NavigatorWindow> _window;
    QWidget* _screen = nullptr;
    QTemporaryDir _bin;
};

} // namespace nelvik::test
