// The Qt side of the engine layer: the engine owns the QApplication, loads the app library
// with QLibrary, runs its entry inside the view, and renders the first frame while the
// window is still hidden.

#include "nelvik/engine/app_entry.h"
#include "nelvik/engine/engine.h"
#include "nelvik/engine/plugin_registrar.h"
#include "nelvik/engine/service_registry.h"

#include "nelvik/core/logging.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLibrary>
#include <QPicture>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <ctime>
#include <memory>

namespace nelvik::engine {

namespace {
std::unique_ptr<QApplication>& application()
{
    static std::unique_ptr<QApplication> app;
    return app;
}

std::string programDirectory()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath().toStdString();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath().toStdString();
}
} // namespace

Project MakeProject(const std::string& dataDirectory)
{
    QString data = QString::fromStdString(dataDirectory);
    if (QDir::isRelativePath(data))
        data = QDir(QString::fromStdString(programDirectory())).filePath(data);
    const QDir dir(QDir::cleanPath(data));
    Project p;
    p.assetsPath = dir.filePath(QStringLiteral("bundle")).toStdString();
    p.icuDataPath = dir.filePath(QStringLiteral("icudtl.dat")).toStdString();
    p.appLibraryPath = dir.filePath(QStringLiteral("app.so")).toStdString();
    return p;
}

void InitializePlatform(int& argc, char** argv)
{
    if (!QCoreApplication::instance())
        application() = std::make_unique<QApplication>(argc, argv);
}

int RunEventLoop()
{
    return QCoreApplication::instance() ? QCoreApplication::exec() : 1;
}

void ShutdownPlatform()
{
    application().reset();
}

unsigned GetDpiForMonitor(void* monitor)
{
    auto* screen = static_cast<QScreen*>(monitor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 96;
    return unsigned(screen->logicalDotsPerInch() + 0.5);
}

namespace {
// For the start-up benchmark and tests (NELVIK_REPORT_FIRST_FRAME): when the window is first on
// screen and when its first frame has been painted there, on the monotonic clock, with the
// resident memory and the shared libraries mapped then.
long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// The shared libraries mapped now, by file name, in the order they appear.
QByteArray mappedLibraries()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> names;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype slash = line.lastIndexOf('/');
        if (slash < 0 || !line.contains(".so"))
            continue;
        const QByteArray name = line.mid(slash + 1);
        if (!names.contains(name))
            names << name;
    }
    return names.join(' ');
}

bool reportsFirstFrame()
{
    static const bool on = qEnvironmentVariableIsSet("NELVIK_REPORT_FIRST_FRAME");
    return on;
}
} // namespace

void ResyncOutputStreams()
{
    std::fflush(stdout);
    std::fflush(stderr);
}

namespace {

// The engine's view: a plain widget that the app fills with its root page. It tells the
// engine when a frame has been drawn, on screen or, while hidden, into an off-screen image.
class QtView final : public QWidget, public View {
public:
    explicit QtView(std::function<void()> frameDrawn) : _frameDrawn(std::move(frameDrawn))
    {
        setObjectName(QStringLiteral("nelvikEngineView"));
        setFocusPolicy(Qt::StrongFocus);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }

    NativeWindow GetNativeWindow() override { return static_cast<QWidget*>(this); }

    void ForceRedraw() override
    {
        // Queued, so that it follows the app's entry, which is queued as well.
        QTimer::singleShot(0, this, [this] { drawFrame(); });
    }

protected:
    bool event(QEvent* e) override
    {
        const bool handled = QWidget::event(e);
        if (e->type() == QEvent::Paint) {
            QTimer::singleShot(0, this, [this] { _frameDrawn(); });
        } else if (e->type() == QEvent::Show && reportsFirstFrame() && !_reportedWindow) {
            if (QWindow* w = window()->windowHandle())
                w->installEventFilter(this);
        }
        return handled;
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        auto* w = qobject_cast<QWindow*>(watched);
        if (w && e->type() == QEvent::Expose && !_reportedWindow && w->isExposed()) {
            _reportedWindow = true;
            w->removeEventFilter(this);
            std::printf("first-window ns=%lld\n", monotonicNs());
            std::fflush(stdout);
            // The first expose paints the whole window before it returns.
            QTimer::singleShot(0, this, [] {
                const long long ns = monotonicNs();
                const long rss = residentKiB();
                std::printf("first-frame ns=%lld rss-kib=%ld\nfirst-frame-libraries %s\n", ns, rss,
                            mappedLibraries().constData());
                std::fflush(stdout);
            });
        }
        return QWidget::eventFilter(watched, e);
    }

private:
    void drawFrame()
    {
        if (isVisible()) {
            update();
            return;
        }
        // A hidden window is never painted. Its frame is drawn into a recording instead: every
        // widget polishes, lays out and paints once, as on screen, but no pixels are filled for
        // a frame that nobody sees (a fresh window-sized image costs more than all the rest).
        ensurePolished();
        if (layout())
            layout()->activate();
        QPicture frame;
        render(&frame);
        _frameDrawn();
    }

    std::function<void()> _frameDrawn;
    bool _reportedWindow = false;
};

class QtEngine final : public Engine {
public:
    QtEngine() { ServiceRegistry::setCurrent(&_registry); }
    ~QtEngine() override = default;

    PluginRegistrar* GetRegistrarForPlugin(const char* registrarName) override
    {
        return MakeRegistrar(_registry, registrarName);
    }
    void ReloadSystemFonts() override
    {
        // Qt rescans application fonts lazily; a font change notifies every widget.
        QEvent change(QEvent::ApplicationFontChange);
        QCoreApplication::sendEvent(qApp, &change);
    }
    void SetNextFrameCallback(std::function<void()> callback) override { _nextFrame = std::move(callback); }
    std::vector<std::string> RegisteredPlugins() const override { return _registry.registeredPlugins(); }

    void frameDrawn()
    {
        if (auto cb = std::exchange(_nextFrame, nullptr))
            cb();
    }
    ServiceRegistry& registry() { return _registry; }

private:
    ServiceRegistry _registry;
    std::function<void()> _nextFrame;
};

class QtViewController final : public ViewController {
public:
    QtViewController(int width, int height, const Project& project)
    {
        if (!QCoreApplication::instance())
            return;
        _library = std::make_unique<QLibrary>(QString::fromStdString(project.appLibraryPath));
        if (!_library->load()) {
            qCDebug(lcEngine) << "app library not loaded:" << _library->errorString();
            return;
        }
        auto entry = reinterpret_cast<NelvikAppEntry>(_library->resolve(NELVIK_APP_ENTRY_SYMBOL));
        if (!entry) {
            qCDebug(lcEngine) << "app library has no entry";
            return;
        }
        _engine = std::make_unique<QtEngine>();
        auto* engine = _engine.get();
        _view = new QtView([engine] { engine->frameDrawn(); });
        const qreal dpr = qApp->devicePixelRatio();
        _view->resize(QSize(width, height) / dpr);
        _viewGuard = _view;

        _arguments = project.entryArguments;
        _assets = project.assetsPath;
        // The entry runs on the first turn of the event loop, after the host registered
        // the plugins; a redraw the host asks for afterwards follows it.
        QTimer::singleShot(0, _view, [this, entry] { runEntry(entry); });
    }

    ~QtViewController() override
    {
        if (_viewGuard && !_viewGuard->parent())
            delete _viewGuard.data();
        else if (_viewGuard)
            _viewGuard->deleteLater();
        _engine.reset();
        // The library stays loaded: widgets of the app may still be deleted later.
    }

    Engine* engine() override { return _engine.get(); }
    View* view() override { return _viewGuard ? _view : nullptr; }
    std::optional<std::intptr_t> HandleTopLevelWindowProc(void*, unsigned, std::uintptr_t, std::intptr_t) override
    {
        return std::nullopt;
    }

private:
    void runEntry(NelvikAppEntry entry)
    {
        std::vector<const char*> argv;
        for (const auto& a : _arguments)
            argv.push_back(a.c_str());
        NelvikAppContext context{};
        context.structSize = sizeof(NelvikAppContext);
        context.argc = int(argv.size());
        context.argv = argv.data();
        context.assetsPath = _assets.c_str();
        context.rootView = static_cast<QWidget*>(_view);
        context.serviceRegistry = &_engine->registry();
        const int rc = entry(&context);
        if (rc != 0)
            qCWarning(lcEngine) << "app entry failed with" << rc;
    }

    std::unique_ptr<QLibrary> _library;
    std::unique_ptr<QtEngine> _engine;
    QtView* _view = nullptr;
    QPointer<QWidget> _viewGuard;
    std::vector<std::string> _arguments;
    std::string _assets;
};

} // namespace

std::unique_ptr<ViewController> ViewController::Create(int width, int height, const Project& project)
{
    return std::make_unique<QtViewController>(width, height, project);
}

} // namespace nelvik::engine
