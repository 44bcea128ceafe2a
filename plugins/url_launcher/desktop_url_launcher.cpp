/*
 * Opens links and files by running the desktop opener program as a child process with the target
 * as its only argument. launchUrl checks the URL, then sends a local file through openFile, which
 * turns it into an absolute path that exists, and anything else as fully encoded text to
 * runOpener. runOpener looks the opener up on each call, starts it and waits on one completion,
 * which the process's exit, a failure to start or the grace timer settles. canLaunch applies the
 * same checks without starting anything.
 */
#include "desktop_url_launcher.h"

#include "nelvik/core/clock.h"
#include "nelvik/core/logging.h"
#include "nelvik/plugins/internal/completion.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace nelvik::plugins {

namespace {
// Exit statuses of xdg-open.
QString openerFailure(int code)
{
    // Statuses 1 to 4 get their own message; any other, e.g. 5, gives the generic one with the
    // number, "Ошибка открытия (код 5)".
    switch (code) {
    case 1: return QStringLiteral("Неверная ссылка");
    case 2: return QStringLiteral("Файл не найден");
    case 3: return QStringLiteral("Нет программы для открытия");
    case 4: return QStringLiteral("Программа не смогла открыть");
    default: return QStringLiteral("Ошибка открытия (код %1)").arg(code);
    }
}
} // namespace

DesktopUrlLauncher::DesktopUrlLauncher(QString opener, int graceMs) : _opener(std::move(opener)), _graceMs(graceMs) {}

QString DesktopUrlLauncher::openerPath() const
{
    // Searched in PATH on every call and empty when not found, so nothing is cached between
    // launches.
    return QStandardPaths::findExecutable(_opener);
}

Task<bool> DesktopUrlLauncher::canLaunch(QUrl url)
{
    if (!url.isValid() || url.scheme().isEmpty() || openerPath().isEmpty())
        co_return false;
    if (url.isLocalFile())
        co_return QFileInfo::exists(url.toLocalFile());
    co_return true;
}

Task<LaunchResult> DesktopUrlLauncher::launchUrl(QUrl url)
{
    if (!url.isValid() || url.scheme().isEmpty())
        co_return LaunchResult{false, QStringLiteral("Неверная ссылка")};
    if (url.isLocalFile())
        co_return co_await openFile(url.toLocalFile());
    // FullyEncoded percent-encodes non-ASCII and reserved characters, so the opener gets the link
    // as plain ASCII text.
    co_return co_await runOpener(url.toString(QUrl::FullyEncoded));
}

Task<LaunchResult> DesktopUrlLauncher::openFile(QString path)
{
    // A relative path is resolved against the current directory here.
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        co_return LaunchResult{false, QStringLiteral("Файл не найден")};
    // An absolute path never starts with "-", so the opener cannot take it for an option.
    co_return co_await runOpener(info.absoluteFilePath());
}

Task<LaunchResult> DesktopUrlLauncher::runOpener(QString target)
{
    const QString program = openerPath();
    if (program.isEmpty())
        co_return LaunchResult{false, QStringLiteral("Нет программы для открытия")};

    // Not parented: an application that stays in the foreground outlives this call and the
    // process object deletes itself when it ends.
    auto* process = new QProcess();
    process->setProgram(program);
    process->setArguments({target});
    // The opener's error output goes to this process's standard error, and its standard output is
    // dropped.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());

    internal::Completion<LaunchResult> done;
    // The process is the receiver, so this handler cannot run once the process object has been
    // deleted. Exit code 0 with a normal exit is success, and a crash gets its own message.
    QObject::connect(process, &QProcess::finished, process, [process, done](int code, QProcess::ExitStatus status) mutable {
        if (status == QProcess::NormalExit && code == 0)
            done.settle(LaunchResult{true, {}});
        else
            done.settle(LaunchResult{false, status == QProcess::NormalExit ? openerFailure(code)
                                                                          : QStringLiteral("Программа открытия завершилась сбоем")});
        process->deleteLater();
    });
    // Only FailedToStart is handled here: Qt sends no finished signal in that case, while a crash
    // is followed by finished, which settles it.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, done](QProcess::ProcessError error) mutable {
        if (error == QProcess::FailedToStart) {
            done.settle(LaunchResult{false, QStringLiteral("Не удалось запустить программу открытия")});
            process->deleteLater();
        }
    });
    // With the default 3000 ms, an opener that keeps running longer than 3 s is taken as having
    // handed the link to an application.
    const auto timer = Clock::instance().singleShot(_graceMs, nullptr, [done]() mutable {
        done.settle(LaunchResult{true, {}});
    });
    process->start();
    LaunchResult result = co_await done;
    // Cancelled once a result has arrived, so the timer cannot fire after this call has returned.
    Clock::instance().cancel(timer);
    qCDebug(lcPlugins) << "launcher:" << (result.ok ? "opened" : "failed") << result.message;
    co_return result;
}

} // namespace nelvik::plugins
