// The app library's entry, loaded as the engine loads it: the start-up lines in order, and a
// start that goes on to the splash when the backend, the cipher key or the store are unusable.

#include "nelvik/test/log_capture.h"

#include "nelvik/engine/app_entry.h"
#include "nelvik/engine/service_registry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QTest>
#include <QVBoxLayout>

// Each test loads the built app.so through QLibrary and calls its entry function with a
// NelvikAppContext, checking the return code, the logged start-up lines and the widgets it builds.
class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void startsWhateverFails_data()
    {
        // Each row gives the environment values and the expected line prefixes; each logged line
        // must start with the prefix at the same position.
        QTest::addColumn<QByteArray>("backendUrl");
        QTest::addColumn<QByteArray>("cipherKey");
        QTest::addColumn<QStringList>("lines");
        // 32 bytes of 'k', base64-encoded, make a key of the accepted size; the failing row uses
        // 31 bytes, which the expected error line reports back.
        const QByteArray goodKey = QByteArray(32, 'k').toBase64();
        QTest::newRow("all well") << QByteArray("http://127.0.0.1:9") << goodKey
                                  << QStringList{"1. ", "2. Инициализация Supabase...", "3. Supabase инициализирован",
                                                 "4. Инициализация криптографии...", "5. Криптография инициализирована",
                                                 "5.5. Загрузка темы...", "5.6. Тема загружена: Красно-оранжевый",
                                                 "6. Запуск приложения..."};
        QTest::newRow("no backend, short key")
            << QByteArray("ftp://nowhere") << QByteArray(31, 'k').toBase64()
            << QStringList{"1. ", "2. Инициализация Supabase...", "ОШИБКА Supabase: Exception: ",
                           "4. Инициализация криптографии...",
                           "ОШИБКА криптографии: Exception: Ошибка инициализации криптографии: Exception: Размер ключа должен быть ровно 32 байта, получено 31",
                           "5.5. Загрузка темы...", "5.6. Тема загружена: ", "6. Запуск приложения..."};
    }
    void startsWhateverFails()
    {
        QFETCH(QByteArray, backendUrl);
        QFETCH(QByteArray, cipherKey);
        QFETCH(QStringList, lines);
        // The environment is set before the library copy is loaded, because its settings are read
        // only once per process.
        qputenv("NELVIK_BACKEND_URL", backendUrl);
        qputenv("NELVIK_PUBLISHABLE_KEY", "sb_publishable_test");
        qputenv("NELVIK_CIPHER_KEY", cipherKey);

        // Each row loads a fresh copy of the library (its settings are read once per process).
        const QString copy = QDir(qEnvironmentVariable("NELVIK_TEST_TMP", QDir::tempPath()))
                                 .filePath(QStringLiteral("app-%1.so").arg(QTest::currentDataTag()).replace(' ', '_'));
        // QFile::copy does not overwrite, so a copy left from an earlier run is removed first; the
        // row "all well" gives "app-all_well.so".
        QFile::remove(copy);
        QVERIFY(QFile::copy(qEnvironmentVariable("NELVIK_BUILD_DIR") + QStringLiteral("/bin/data/app.so"), copy));
        QLibrary library(copy);
        QVERIFY2(library.load(), qPrintable(library.errorString()));
        auto entry = reinterpret_cast<NelvikAppEntry>(library.resolve(NELVIK_APP_ENTRY_SYMBOL));
        QVERIFY(entry);

        nelvik::engine::ServiceRegistry registry; // no platform services at all
        QWidget root;
        new QVBoxLayout(&root);
        NelvikAppContext context{};
        // structSize is filled with the real size so the entry accepts the context as a whole
        // struct.
        context.structSize = sizeof(NelvikAppContext);
        context.assetsPath = "/nonexistent";
        context.rootView = &root;
        context.serviceRegistry = &registry;

        // Captures only the nelvik.app.startup category, and only while this object lives.
        nelvik::test::LogCapture log("nelvik.app.startup");
        // The entry returns 0 even when the backend and cipher steps failed.
        QCOMPARE(entry(&context), 0);
        const QStringList got = log.lines();
        // Counts must match exactly, but each line is compared by prefix, so error details and the
        // theme name are free to vary.
        QCOMPARE(got.size(), lines.size());
        for (int i = 0; i < lines.size(); ++i)
            QVERIFY2(got.at(i).startsWith(lines.at(i)), qPrintable(got.at(i)));
        auto* app = root.findChild<QWidget*>(QStringLiteral("MyApp"));
        QVERIFY(app);
        QVERIFY(app->findChild<QWidget*>(QStringLiteral("SplashScreen")));
        // Deletes the app and flushes deferred deletions so nothing it scheduled outlives this
        // row.
        delete app;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void refusesABadContext()
    {
        QLibrary library(qEnvironmentVariable("NELVIK_BUILD_DIR") + QStringLiteral("/bin/data/app.so"));
        QVERIFY(library.load());
        auto entry = reinterpret_cast<NelvikAppEntry>(library.resolve(NELVIK_APP_ENTRY_SYMBOL));
        // A null context is refused with 1, and so is a context of the right size that has no root
        // view.
        QCOMPARE(entry(nullptr), 1);
        NelvikAppContext noView{};
        noView.structSize = sizeof(NelvikAppContext);
        QCOMPARE(entry(&noView), 1);
    }
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
