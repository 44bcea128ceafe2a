// The host program with the real app library, run by a signed-in user against a dev server of
// the test's own: a terminating signal ends the run as closing the window does (the user is
// left "offline" and the exit code is 0), and a normal run prints no debug lines.

#include "program_harness.h"

#include "nelvik/test/await.h"

#include <QProcess>
#include <QTest>

#include <csignal>

using namespace nelvik;

namespace {

// Debug and info lines of the client's categories in a run's standard error, as the message
// pattern of the run writes them.
QStringList diagnosticLines(const QByteArray& standardError)
{
    QStringList lines;
    for (const QString& line : QString::fromUtf8(standardError).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("debug nelvik.")) || line.startsWith(QLatin1String("info nelvik.")))
            lines << line;
    return lines;
}

} // namespace

class SignedInRunTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<test::ProgramHarness> h;

private slots:
    void initTestCase() { h = std::make_unique<test::ProgramHarness>(); }

    void init()
    {
        h->setOffline();
        QCOMPARE(h->status(), QStringLiteral("offline"));
    }

    void cleanupTestCase() { h.reset(); }

    void endsLikeAClosedWindow_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QString>("loggingRules");
        QTest::addColumn<bool>("debugLines");
        QTest::newRow("SIGTERM") << int(SIGTERM) << QString() << false;
        QTest::newRow("SIGINT") << int(SIGINT) << QString() << false;
        QTest::newRow("SIGHUP") << int(SIGHUP) << QString() << false;
        QTest::newRow("SIGTERM, debug lines asked for") << int(SIGTERM) << QStringLiteral("nelvik.*.debug=true") << true;
    }
    void endsLikeAClosedWindow()
    {
        QFETCH(int, signalNumber);
        QFETCH(QString, loggingRules);
        QFETCH(bool, debugLines);
        QProcess program;
        QProcessEnvironment env = h->environment();
        env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{type} %{category}: %{message}"));
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
        if (!loggingRules.isEmpty())
            env.insert(QStringLiteral("QT_LOGGING_RULES"), loggingRules);
        program.setProcessEnvironment(env);
        program.start(test::ProgramHarness::program(), {});
        QVERIFY(program.waitForStarted());
        // The app writes "online" once it has started with the stored sign-in.
        QByteArray standardError;
        const bool online = test::spinUntil([&] {
            standardError += program.readAllStandardError();
            return h->status() == QLatin1String("online");
        });
        QVERIFY2(online, standardError.right(3000).constData());

        ::kill(program.processId(), signalNumber);
        QVERIFY(program.waitForFinished(15000));
        standardError += program.readAllStandardError();
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
                 standardError.right(3000).constData());
        QCOMPARE(h->status(), QStringLiteral("offline"));

        const QStringList lines = diagnosticLines(standardError);
        if (debugLines)
            QVERIFY2(!lines.isEmpty(), standardError.constData());
        else
            QVERIFY2(lines.isEmpty(), qPrintable(lines.mid(0, 5).join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(SignedInRunTest)
#include "signed_in_run_test.moc"
