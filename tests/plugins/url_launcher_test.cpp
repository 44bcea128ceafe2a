// The launcher through the real xdg-open, with a handler of the test's own registered as the
// default application in its private XDG directories.

#include "nelvik/test/await.h"

#include "url_launcher/desktop_url_launcher.h"
#include "nelvik/core/clock.h"

#include <QDir>
#include <QStandardPaths>
#include <QtTest>

using namespace nelvik;
using namespace nelvik::test;

class UrlLauncherTest : public QObject {
    Q_OBJECT
private:
    // Path of the file the recorder script appends each argument to, one per line; set in
    // initTestCase and deleted by init before every test.
    QString _log;

    // Creates the parent folders first, since the XDG folders may not exist yet; the owner-execute
    // bit is added only on request, which the two handler scripts need.
    void writeFile(const QString& path, const QByteArray& text, bool executable = false)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        if (executable)
            file.setPermissions(file.permissions() | QFile::ExeOwner);
    }

    QStringList opened() const
    {
        QFile file(_log);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // A missing log gives an empty list, the state init leaves; SkipEmptyParts drops the empty
        // piece after the last newline.
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
            QSKIP("needs xdg-open (xdg-utils)");
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("xdg-open uses desktop handlers only with a display (tests/support/with-services.sh)");
        const QString tmp = qEnvironmentVariable("NELVIK_TEST_TMP", QDir::tempPath());
        _log = tmp + QStringLiteral("/opened.log");
        const QString recorder = tmp + QStringLiteral("/record-open.sh");
        // The recorder writes its first argument through a quoted "$1" and printf '%s', so
        // characters a shell would act on are logged as they arrived.
        writeFile(recorder, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + _log.toUtf8() + "'\n", true);
        const QString failing = tmp + QStringLiteral("/fail-open.sh");
        // A handler that always exits with status 1, for an application that fails to open what it
        // is given.
        writeFile(failing, "#!/bin/sh\nexit 1\n", true);
        // Desktop entries go into the writable data location; %u in Exec hands the URL or file to
        // the script.
        const QString apps = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications/");
        writeFile(apps + QStringLiteral("nelvik-record.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Record\nExec=" + recorder.toUtf8() + " %u\n");
        writeFile(apps + QStringLiteral("nelvik-fail.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Fail\nExec=" + failing.toUtf8() + " %u\n");
        // Plain text and https links go to the recorder and PDFs go to the failing handler, the
        // pairing the tests below rely on.
        writeFile(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/mimeapps.list"),
                  "[Default Applications]\ntext/plain=nelvik-record.desktop\nx-scheme-handler/https=nelvik-record.desktop\n"
                  "application/pdf=nelvik-fail.desktop\n");
        qputenv("BROWSER", "false"); // no real browser may take a link the handlers refuse
        // The grace period stands still: what the handler's exit says decides each result, however
        // long a loaded machine takes to run xdg-open.
        Clock::install(std::make_shared<ManualClock>());
    }
    // Undoes the clock install from initTestCase once every test has run.
    void cleanupTestCase() { Clock::install(nullptr); }

    // Each test starts without a log, so opened() sees only what that test launched.
    void init() { QFile::remove(_log); }

    void opensLinksAndFilesWithTheDefaultApplication()
    {
        plugins::DesktopUrlLauncher launcher;
        // Characters a shell would act on reach the application as they are.
        const QUrl link(QStringLiteral("https://example.org/a?b=1&c=$(id)"));
        // The recorder is the https handler, so the link must be launchable.
        QVERIFY(await(launcher.canLaunch(link)));
        const auto result = await(launcher.launchUrl(link));
        QVERIFY2(result.ok, qPrintable(result.message));

        // A name that starts with '-' must still reach the handler as a file and not be taken as
        // an option.
        const QString text = qEnvironmentVariable("NELVIK_TEST_TMP") + QStringLiteral("/-notes.txt");
        writeFile(text, "hello\n");
        QVERIFY(await(launcher.openFile(text)).ok);
        // The log holds the link in its fully encoded form and then the file path, in launch
        // order.
        QCOMPARE(opened(), QStringList({link.toString(QUrl::FullyEncoded), text}));
    }

    void reportsWhatDidNotOpen_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing file") << QStringLiteral("/nonexistent/report.txt") << QStringLiteral("Файл не найден");
        // The PDF goes to the failing handler; its message is not fixed, so an empty expected text
        // means only "non-empty" is checked.
        QTest::newRow("application fails") << QStringLiteral("report.pdf") << QString();
    }
    void reportsWhatDidNotOpen()
    {
        QFETCH(QString, file);
        QFETCH(QString, message);
        // Relative names are placed under NELVIK_TEST_TMP and created there; the absolute path is
        // used as given and never created.
        const QString path = QDir::isAbsolutePath(file) ? file : qEnvironmentVariable("NELVIK_TEST_TMP") + QLatin1Char('/') + file;
        if (!QDir::isAbsolutePath(file))
            writeFile(path, "%PDF-1.4\n%%EOF\n");
        plugins::DesktopUrlLauncher launcher;
        const auto result = await(launcher.openFile(path));
        QVERIFY(!result.ok);
        QVERIFY(!result.message.isEmpty());
        if (!message.isEmpty())
            QCOMPARE(result.message, message);
        // Neither failure may reach the recorder.
        QVERIFY(opened().isEmpty());
    }

    void cannotLaunchWhatIsNoUrl()
    {
        plugins::DesktopUrlLauncher launcher;
        // A string without a scheme is no launchable URL, and an empty QUrl fails to launch.
        QVERIFY(!await(launcher.canLaunch(QUrl(QStringLiteral("no scheme here")))));
        QVERIFY(!await(launcher.launchUrl(QUrl())).ok);
        // With this opener name, both the check and the launch of a valid https link must fail.
        plugins::DesktopUrlLauncher noOpener(QStringLiteral("nelvik-no-such-opener"));
        QVERIFY(!await(noOpener.canLaunch(QUrl(QStringLiteral("https://example.org")))));
        QVERIFY(!await(noOpener.launchUrl(QUrl(QStringLiteral("https://example.org")))).ok);
    }
};

// A core application is enough here, since no widgets are created.
QTEST_GUILESS_MAIN(UrlLauncherTest)
#include "url_launcher_test.moc"
