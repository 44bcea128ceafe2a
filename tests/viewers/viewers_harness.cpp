/*
 * Sets up a test environment for the viewer tests and tears it down in reverse. The constructor
 * puts an `xdg-open` script at the front of `PATH` so every launch is logged to a file instead of
 * opening anything. It then starts the dev server, installs the platform services into
 * `AppContext`, and opens a 900×700 navigator window with a fresh screen. The other methods read
 * and reset the launch log, set the exit code the script returns, name the per-kind cache folders
 * under the documents directory, and read or dismiss the current toast.
 */
#include "viewers_harness.h"

#include "platform_services.h"

#include "main/app_context.h"
#include "nelvik/plugins/platform_directories.h"
#include "widgets/toast/toast.h"
#include "widgets/toast/toast_widget.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <stdexcept>

namespace nelvik::test {

ViewersHarness::ViewersHarness()
{
    // Throws if the temporary folder for the script could not be made, since nothing that launches
    // files could be checked.
    if (!_bin.isValid())
        throw std::runtime_error("no temporary directory for the opener");
    // The stand-in opener: one line per target, and the exit code from its file.
    const QString opener = _bin.filePath(QStringLiteral("xdg-open"));
    QFile script(opener);
    if (!script.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the opener");
    // The script appends its first argument to `launched.log` beside itself and exits with the
    // number in `exit_code`, or with 0 when that file is missing.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/launched.log\"\n"
                 "code=$(cat \"$(dirname \"$0\")/exit_code\" 2>/dev/null || echo 0)\nexit \"$code\"\n");
    script.close();
    // Only the owner can run the script; without the execute bit the shell would not run it.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Putting the folder first makes this `xdg-open` win over any other on PATH.
    qputenv("PATH", _bin.path().toLocal8Bit() + ':' + qgetenv("PATH"));

    _server = std::make_unique<DevServer>();
    _server->installClientSettings();
    _registry = installPlatformServices();
    // The bundle path comes from `NELVIK_BUILD_DIR`, and the context is given the registry just
    // installed.
    app::AppContext::set(QString::fromUtf8(qgetenv("NELVIK_BUILD_DIR")) + QStringLiteral("/bin/data/bundle"), {},
                         _registry.get());

    _window = std::make_unique<NavigatorWindow>(QSize(900, 700));
    // The window must exist first, since newScreen replaces the navigator's pages.
    newScreen();
}

ViewersHarness::~ViewersHarness()
{
    // The toast is removed while the window it may sit on still exists.
    clearToast();
    _window.reset();
    // The context stops pointing at the registry before the registry is freed.
    app::AppContext::set(QString(), {}, nullptr);
    _registry.reset();
}

QWidget* ViewersHarness::newScreen()
{
    _screen = new QWidget;
    _screen->setObjectName(QStringLiteral("testScreen"));
    // Every page in the navigator is replaced by the new screen.
    _window->navigator().replaceAll(_screen);
    return _screen;
}

QStringList ViewersHarness::launched() const
{
    QFile log(_bin.filePath(QStringLiteral("launched.log")));
    // No log means nothing has been launched yet, so the list is empty.
    if (!log.open(QIODevice::ReadOnly))
        return {};
    // One entry per launch, in launch order; empty lines are dropped.
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void ViewersHarness::clearLaunched()
{
    QFile::remove(_bin.filePath(QStringLiteral("launched.log")));
}

void ViewersHarness::setOpenerExitCode(int code)
{
    // Opening for writing empties the file, so the new code replaces the old one.
    QFile file(_bin.filePath(QStringLiteral("exit_code")));
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the opener's exit code");
    file.write(QByteArray::number(code));
}

QString ViewersHarness::documentsDir() const
{
    return _registry->get<plugins::PlatformDirectories>()->documentsDirectory();
}

QString ViewersHarness::cacheDir(const QString& name) const
{
    return documentsDir() + QLatin1Char('/') + name;
}

QStringList ViewersHarness::cacheFiles(const QString& name) const
{
    // Hidden files are counted too and names come back sorted, so a leftover hidden partial file
    // still makes the list non-empty.
    return QDir(cacheDir(name)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

std::optional<QString> ViewersHarness::toast() const
{
    // Empty when no toast is showing, so tests can tell no toast apart from an empty message.
    if (auto* current = app::Toast::current())
        return current->message();
    return std::nullopt;
}

void ViewersHarness::clearToast()
{
    if (auto* current = app::Toast::current())
        current->remove();
}

} // namespace nelvik::test
