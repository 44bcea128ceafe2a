// The Linux host as a user starts it: a real window under Xvfb, the app library from data/,
// exit codes, and what reaches the app.

#include "nelvik/plugins/registrations.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
QString buildDir()
{
    return qEnvironmentVariable("NELVIK_BUILD_DIR");
}

// An installation: nelvik beside data/ holding `library` as app.so (none when empty).
bool makeInstallation(const QString& root, const QString& library)
{
    QDir().mkpath(root + "/data");
    if (!QFile::copy(buildDir() + "/bin/nelvik", root + "/nelvik"))
        return false;
    QFile::setPermissions(root + "/nelvik", QFile::permissions(buildDir() + "/bin/nelvik"));
    return library.isEmpty() || QFile::copy(library, root + "/data/app.so");
}

QJsonObject readReport(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// The shown top-level windows of one process with this title. Only that process's: the
// programs of other tests share the X display, and their windows have the same title.
QStringList shownWindowsOf(qint64 pid, const QString& title)
{
    QProcess p;
    p.start("xdotool", {"search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name", "^" + title + "$"});
    p.waitForFinished(5000);
    return QString::fromLatin1(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

QString windowGeometry(const QString& id)
{
    QProcess p;
    p.start("xwininfo", {"-id", id});
    p.waitForFinished(5000);
    const QString out = QString::fromLatin1(p.readAllStandardOutput());
    auto field = [&](const QString& label) {
        const auto m = QRegularExpression(label + R"(:\s+(-?\d+))").match(out);
        return m.captured(1);
    };
    return QStringLiteral("%1,%2 %3x%4")
        .arg(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
}
} // namespace

class HostTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (qEnvironmentVariable("QT_QPA_PLATFORM") != "xcb" || qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display (run inside tests/support/with-services.sh)");
    }

    void opensOneWindowAfterTheFirstFrameAndExitsZero()
    {
        QTemporaryDir dir;
        QVERIFY(makeInstallation(dir.path(), buildDir() + "/tests-bin/libnelvik_test_app.so"));
        const QString report = dir.filePath("report.json");
        const QString closeFlag = dir.filePath("close");
        QProcess host;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("NELVIK_TEST_APP_REPORT", report);
        env.insert("NELVIK_TEST_APP_CLOSE_FLAG", closeFlag);
        host.setProcessEnvironment(env);
        const QStringList arguments{QStringLiteral("Привет"), QString(), QStringLiteral("--x=1")};
        host.start(dir.filePath("nelvik"), arguments);
        QVERIFY(host.waitForStarted());
        const qint64 pid = host.processId();

        QTRY_VERIFY_WITH_TIMEOUT(readReport(report).value("shown").toBool(), 15000);
        const QJsonObject r = readReport(report);

        QCOMPARE(r.value("visibleAtEntry").toBool(), false);
        QCOMPARE(r.value("heavyLibrariesAtEntry").toArray(), QJsonArray());
        QCOMPARE(r.value("title").toString(), QStringLiteral("Nelvik"));
        QCOMPARE(r.value("geometry").toArray(), (QJsonArray{10, 10, 1280, 720}));
        QVERIFY(r.value("viewFillsWindow").toBool());
        QVERIFY(r.value("viewHasFocus").toBool());
        QCOMPARE(r.value("assetsPath").toString(), QDir(dir.path()).filePath("data/bundle"));

        QJsonArray expectedArgs;
        for (const QString& a : arguments)
            expectedArgs.append(QString::fromLatin1(a.toUtf8().toHex()));
        QCOMPARE(r.value("argumentsHex").toArray(), expectedArgs);

        QJsonArray expectedPlugins;
        for (const char* name : nelvik::plugins::kRegistrationOrder)
            expectedPlugins.append(QString::fromLatin1(name));
        QCOMPARE(r.value("plugins").toArray(), expectedPlugins);

        // Shown in the program is not yet mapped on the X server: wait for it to be seen there.
        // Each look walks the display's whole window tree, which other tests change meanwhile,
        // so a look can miss a window: the first look that finds it decides (a QTRY would look
        // once more and could fail on that).
        QStringList windows;
        QVERIFY(QTest::qWaitFor([&] { return (windows = shownWindowsOf(pid, "Nelvik")).size() == 1; }, 15000));
        QCOMPARE(windowGeometry(windows.first()), QStringLiteral("10,10 1280x720"));

        QFile(closeFlag).open(QIODevice::WriteOnly);
        QVERIFY(host.waitForFinished(10000));
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 0);
    }

    void failsWithOneAndSaysNothing_data()
    {
        QTest::addColumn<QString>("library");
        QTest::newRow("no app library") << QString();
        QTest::newRow("library without the entry") << buildDir() + "/tests-bin/libnelvik_test_app_without_entry.so";
    }
    void failsWithOneAndSaysNothing()
    {
        QFETCH(QString, library);
        QTemporaryDir dir;
        QVERIFY(makeInstallation(dir.path(), library));
        QProcess host;
        host.start(dir.filePath("nelvik"), {});
        QVERIFY(host.waitForStarted());
        const qint64 pid = host.processId();
        // Looked for while the program runs: once it has ended, its windows are gone anyway.
        // (qWaitFor runs the event loop, where the process's end is taken in: after that,
        // waitForFinished() answers false.)
        bool windowShown = false;
        QVERIFY(QTest::qWaitFor([&] {
            windowShown = windowShown || !shownWindowsOf(pid, "Nelvik").isEmpty();
            return host.state() == QProcess::NotRunning;
        }, 15000));
        QCOMPARE(host.exitCode(), 1);
        QCOMPARE(host.readAllStandardOutput(), QByteArray());
        QCOMPARE(host.readAllStandardError(), QByteArray());
        QVERIFY(!windowShown);
    }
};

QTEST_GUILESS_MAIN(HostTest)
#include "host_test.moc"
