// The real program's start as a user meets it, with a desktop keyring of the test's own: the
// keyring's libraries, Qt PDF and Qt SVG are not loaded before the first frame is on screen,
// yet a stored sign-in and session still bring the user back signed in; and a terminating
// signal ends the program promptly whether or not it is signed in and whether or not a session
// bus runs.

#include "program_harness.h"

#include "nelvik/core/app_paths.h"
#include "nelvik/test/await.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace nelvik;

namespace {

// The libraries that the program's first-frame report lists; empty when no report came.
QStringList librariesAtFirstFrame(QProcess& program)
{
    const QByteArray marker("first-frame-libraries ");
    QByteArray out;
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired() && program.state() == QProcess::Running) {
        program.waitForReadyRead(100);
        out += program.readAllStandardOutput();
        const qsizetype at = out.indexOf(marker);
        const qsizetype end = at < 0 ? -1 : out.indexOf('\n', at);
        if (end > 0)
            return QString::fromUtf8(out.mid(at + marker.size(), end - at - marker.size()))
                .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    return {};
}

} // namespace

class StartPathTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<test::ProgramHarness> h;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = h->environment();
        env.insert(QStringLiteral("NELVIK_REPORT_FIRST_FRAME"), QStringLiteral("1"));
        return env;
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariable("QT_QPA_PLATFORM") != "xcb" || qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display (run inside tests/support/with-services.sh)");
        // The sign-in state and the session go to the desktop keyring, as on a user's desktop.
        h = std::make_unique<test::ProgramHarness>();
        const QSettings choice(QDir(userDataDirectory()).filePath(QStringLiteral("secure_store.choice")),
                               QSettings::IniFormat);
        QCOMPARE(choice.value(QStringLiteral("backend")).toString(), QStringLiteral("keyring"));
        QCOMPARE(h->status(), QStringLiteral("offline"));
    }

    void cleanupTestCase() { h.reset(); }

    void keyringWaitsForTheFirstFrameAndTheSignInIsRestored()
    {
        QProcess program;
        program.setProcessEnvironment(environment());
        program.start(test::ProgramHarness::program(), {});
        QVERIFY(program.waitForStarted());
        const QStringList libraries = librariesAtFirstFrame(program);
        QVERIFY2(libraries.contains(QStringLiteral("app.so")), qPrintable(libraries.join(' ')));
        for (const char* later : {"libnelvik_secure_store.so", "libqt6keychain", "libsecret", "libnelvik_pdf_pages.so",
                                  "libQt6Pdf", "libnelvik_svg_outlines.so", "libQt6Svg"})
            for (const QString& library : libraries)
                QVERIFY2(!library.startsWith(QLatin1String(later)), qPrintable(library));

        // "online" needs the stored sign-in and a live session, both read from the keyring.
        const bool online = test::spinUntil([&] { return h->status() == QLatin1String("online"); });
        QVERIFY2(online, program.readAllStandardError().right(3000).constData());
        ::kill(program.processId(), SIGTERM);
        QVERIFY(program.waitForFinished(15000));
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
                 program.readAllStandardError().right(3000).constData());
        QCOMPARE(h->status(), QStringLiteral("offline"));
    }

    void endsOnSignalInEveryState_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("sessionBus");
        QTest::newRow("signed out, session bus") << false << true;
        QTest::newRow("signed out, no session bus") << false << false;
        QTest::newRow("signed in, no session bus") << true << false;
    }
    void endsOnSignalInEveryState()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, sessionBus);
        QProcessEnvironment env = environment();
        QTemporaryDir home;
        if (!signedIn) {
            env.insert(QStringLiteral("HOME"), home.path());
            env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        }
        // A bus that is not there: with the address unset, D-Bus would start one of its own
        // for the display, and it would outlive the test.
        if (!sessionBus)
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(test::ProgramHarness::program(), {});
        QVERIFY(program.waitForStarted());
        QVERIFY(!librariesAtFirstFrame(program).isEmpty());
        // Once the store has chosen its place, a read of it may answer at once (from the file).
        const QString choice = signedIn ? QDir(userDataDirectory()).filePath(QStringLiteral("secure_store.choice"))
                                        : home.filePath(QStringLiteral("data/com.quillmoor/nelvik/secure_store.choice"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(choice), 30000);
        ::kill(program.processId(), SIGTERM);
        QVERIFY2(program.waitForFinished(10000), "still running 10 s after SIGTERM");
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
                 program.readAllStandardError().right(3000).constData());
    }
};

QTEST_MAIN(StartPathTest)
#include "start_path_test.moc"
