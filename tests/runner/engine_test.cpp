// The Qt side of the engine layer in-process: project paths, failing starts, and the first
// frame drawn while the window is still hidden.

#include "nelvik/engine/engine.h"
#include "nelvik/engine/plugin_registrar.h"
#include "nelvik/engine/service_registry.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QWidget>

using namespace nelvik::engine;

class EngineTest : public QObject {
    Q_OBJECT
private slots:
    void projectLivesUnderData()
    {
        const Project p = MakeProject("data");
        // MakeProject resolves "data" against the executable's directory: with the binary in
        // /opt/n, the paths become /opt/n/data/app.so, /opt/n/data/icudtl.dat and
        // /opt/n/data/bundle, and no entry arguments are set.
        const QString data = QDir(QCoreApplication::applicationDirPath()).filePath("data");
        QCOMPARE(QString::fromStdString(p.appLibraryPath), data + "/app.so");
        QCOMPARE(QString::fromStdString(p.icuDataPath), data + "/icudtl.dat");
        QCOMPARE(QString::fromStdString(p.assetsPath), data + "/bundle");
        QVERIFY(p.entryArguments.empty());
    }

    void startWithoutLibraryGivesNoEngine()
    {
        Project p;
        p.appLibraryPath = "/nonexistent/app.so";
        // A library that cannot be loaded still yields a controller (it is dereferenced below),
        // but one whose engine and view are both null.
        auto controller = ViewController::Create(800, 600, p);
        QVERIFY(!controller->engine());
        QVERIFY(!controller->view());
    }

    void firstFrameIsDrawnWhileHidden()
    {
        Project p;
        // Depends on NELVIK_BUILD_DIR being set in the test's environment; without it the path is
        // relative and the engine checks below fail.
        p.appLibraryPath = (qEnvironmentVariable("NELVIK_BUILD_DIR") + "/tests-bin/libnelvik_test_app.so").toStdString();
        auto controller = ViewController::Create(640, 480, p);
        QVERIFY(controller->engine());
        QVERIFY(controller->view());
        QWidget window;
        auto* view = static_cast<QWidget*>(controller->view()->GetNativeWindow());
        view->setParent(&window);
        bool frame = false;
        // Starts true so the final check passes only if the callback really ran and saw the window
        // hidden.
        bool visibleAtFrame = true;
        controller->engine()->SetNextFrameCallback([&] {
            frame = true;
            visibleAtFrame = window.isVisible();
        });
        // QTRY_VERIFY runs the event loop until the frame callback has fired or the default
        // timeout ends.
        controller->view()->ForceRedraw();
        QTRY_VERIFY(frame);
        QVERIFY(!visibleAtFrame);
    }

    void registrarsPublishIntoTheRegistry()
    {
        ServiceRegistry registry;
        // The deleters capture nothing and still reach this counter because it is static.
        static int destroyed = 0;
        PluginRegistrar* r = MakeRegistrar(registry, "SomePlugin");
        r->PublishService("x.Service/1", new int(5), [](void* p) {
            delete static_cast<int*>(p);
            ++destroyed;
        });
        r->MarkRegistered();
        QCOMPARE(*static_cast<int*>(registry.find("x.Service/1")), 5);
        QCOMPARE(registry.registeredPlugins(), (std::vector<std::string>{"SomePlugin"}));
        QVERIFY(!registry.find("other"));
        r->PublishService("x.Service/1", new int(6), [](void* p) {
            delete static_cast<int*>(p);
            ++destroyed;
        });
        // The count is read while `registry` is still in scope, so only the replaced value's
        // deleter can have run.
        QCOMPARE(destroyed, 1); // the replaced one is released
    }
};

QTEST_MAIN(EngineTest)
#include "engine_test.moc"
