// The Linux host program: opens the main window, starts the engine with the app library
// from data/ beside the program, and runs the event loop. Reports failure only by its exit
// code: 0 after a normal close, 1 when the window, the engine or the view cannot be made.

#include "app_library_preload.h"
#include "host_window.h"
#include "termination_signals.h"

#include "nelvik/core/app_paths.h"

#include <QApplication>

#include <memory>

int main(int argc, char** argv)
{
    // Entry arguments: everything after the program name, as UTF-8, in order
    // (taken before Qt removes the options it knows).
    std::vector<std::string> entryArguments;
    for (int i = 1; i < argc; ++i)
        entryArguments.emplace_back(QString::fromLocal8Bit(argv[i]).toStdString());

    nelvik::engine::Project project = nelvik::engine::MakeProject("data");
    project.entryArguments = std::move(entryArguments);
    // The app library loads on a second core while the platform starts.
    auto preload = std::make_unique<nelvik::runner::AppLibraryPreload>(project.appLibraryPath);

    nelvik::engine::InitializePlatform(argc, argv);
    nelvik::applyApplicationIdentity();

    // A terminating signal ends the run as closing the window does, so the app's own close
    // work (the "offline" write) still runs. Installed first: a signal that comes during
    // start-up waits in the socket for the loop.
    auto terminationSignals = std::make_unique<nelvik::runner::TerminationSignals>();
    auto window = std::make_unique<nelvik::runner::HostWindow>(project);
    int rc = 1;
    const bool opened = window->Open(QStringLiteral("Nelvik"), 10, 10, 1280, 720);
    preload.reset();
    if (opened) {
        QObject::connect(terminationSignals.get(), &nelvik::runner::TerminationSignals::received, window.get(),
                         [&window] { window->close(); });
        rc = nelvik::engine::RunEventLoop();
    }
    window.reset();
    terminationSignals.reset();
    nelvik::engine::ShutdownPlatform();
    return rc;
}
