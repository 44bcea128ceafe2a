// A stand-in app library for the host tests. It reports what the host handed it and how
// the main window behaved, then closes the window like a user would when asked to.

#include "nelvik/engine/app_entry.h"
#include "nelvik/engine/service_registry.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QTimer>
#include <QWidget>

namespace {
// Truncates and rewrites the whole report on every call, so a reader sees the fields from the
// latest call. If the file named by NELVIK_TEST_APP_REPORT cannot be opened, nothing is written
// and no error is raised.
void writeReport(const QJsonObject& report)
{
    QFile f(qEnvironmentVariable("NELVIK_TEST_APP_REPORT"));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(QJsonDocument(report).toJson());
}
} // namespace

// Records what the host passed in and returns 0 at once. The rest of the check runs later, from a
// 20 ms poll on the host's event loop.
extern "C" Q_DECL_EXPORT int nelvik_app_main(const NelvikAppContext* context)
{
    auto* root = static_cast<QWidget*>(context->rootView);
    auto* registry = static_cast<nelvik::engine::ServiceRegistry*>(context->serviceRegistry);
    QJsonObject report;
    QJsonArray args;
    for (int i = 0; i < context->argc; ++i)
        args.append(QString::fromLatin1(QByteArray(context->argv[i]).toHex()));
    report["argumentsHex"] = args;
    report["assetsPath"] = QString::fromUtf8(context->assetsPath);
    report["visibleAtEntry"] = root->window()->isVisible();
    // The plugins' heavy libraries load on first use, never with the program.
    QJsonArray heavy;
    QFile maps(QStringLiteral("/proc/self/maps"));
    // If the maps file cannot be read, the mapped text is empty and the list of heavy libraries
    // comes out empty instead of failing.
    const QByteArray mapped = maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
    for (const char* name : {"libQt6Multimedia", "libqt6keychain", "libsecret", "libQt6Network"})
        if (mapped.contains(name))
            heavy.append(QString::fromLatin1(name));
    report["heavyLibrariesAtEntry"] = heavy;
    root->layout()->addWidget(new QLabel(QStringLiteral("test app"), root));
    writeReport(report);

    const QString closeFlag = qEnvironmentVariable("NELVIK_TEST_APP_CLOSE_FLAG");
    auto* poll = new QTimer(root);
    // The lambda owns a mutable copy of the report. After the first tick with a visible window,
    // that copy holds "shown", so the block below runs only once. Ticks before the window is
    // visible return early.
    QObject::connect(poll, &QTimer::timeout, root, [=]() mutable {
        QWidget* window = root->window();
        if (!window->isVisible())
            return;
        if (!report.contains("shown")) {
            QJsonArray plugins;
            for (const auto& name : registry->registeredPlugins())
                plugins.append(QString::fromStdString(name));
            report["shown"] = true;
            report["plugins"] = plugins;
            report["title"] = window->windowTitle();
            const QRect g = window->geometry();
            report["geometry"] = QJsonArray{g.x(), g.y(), g.width(), g.height()};
            report["viewFillsWindow"] = root->size() == window->size();
            // Focus counts when it is on the view itself, on any widget inside it, or when the
            // view is the window's focus proxy.
            report["viewHasFocus"] = root->hasFocus() || root->isAncestorOf(QApplication::focusWidget()) ||
                                     window->focusProxy() == root;
            writeReport(report);
        }
        // The close flag is checked on every tick, but only once the window is visible.
        if (QFile::exists(closeFlag))
            window->close();
    });
    poll->start(20);
    return 0;
}
