// The host program with the real app library, run by a signed-in user against a dev server of
// the test's own: a terminating signal ends the run as closing the window does (the user is
// left "offline" and the exit code is 0), and a normal run prints no debug lines.

#include "devserver_fixture.h"
#include "platform_services.h"

#include "main/app_context.h"
#include "nelvik/backend/backend_client.h"
#include "services/auth_service.h"

#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <csignal>

using namespace nelvik;

namespace {

void run(Task<void> task)
{
    while (!task.isReady())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    task.await_resume();
}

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
    std::unique_ptr<test::DevServer> _server;
    std::unique_ptr<engine::ServiceRegistry> _registry;
    QTemporaryDir _dir;
    QString _userId;
    QString _config;

    QString status()
    {
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("id"), QStringLiteral("eq.") + _userId);
        const QJsonArray rows = _server->selectRows(QStringLiteral("users"), q);
        return rows.isEmpty() ? QString() : rows.first().toObject().value(QStringLiteral("status")).toString();
    }

private slots:
    void initTestCase()
    {
        _server = std::make_unique<test::DevServer>();
        _server->installClientSettings();
        _config = _dir.filePath(QStringLiteral("nelvik.conf"));
        _server->writeClientConfig(_config);
        _userId = _server->createUser(QStringLiteral("anna"), QStringLiteral("secret1"), QStringLiteral("Анна"));

        // Signed in here, in the home that the program shares: the stored state and session
        // are what a user who signed in earlier finds.
        _registry = test::installPlatformServices();
        app::AppContext::set(QString(), {}, _registry.get());
        backend::BackendClient::initialize(_server->baseUrl(), _server->publishableKey(), {});
        run([](QString email, QString id) -> Task<void> {
            co_await backend::BackendClient::instance().auth().signInWithPassword(email, QStringLiteral("secret1"));
            app::AuthService auth;
            co_await auth.saveUser(QStringLiteral("anna"), id);
        }(QStringLiteral("anna@") + _server->mailDomain(), _userId));
    }

    void init()
    {
        run([]() -> Task<void> { co_await app::AuthService().setUserOffline(); }());
        QCOMPARE(status(), QStringLiteral("offline"));
    }

    void cleanupTestCase()
    {
        backend::BackendClient::shutdown();
        _registry.reset();
        _server.reset();
    }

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
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NELVIK_CONFIG_FILE"), _config);
        env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{type} %{category}: %{message}"));
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
        if (!loggingRules.isEmpty())
            env.insert(QStringLiteral("QT_LOGGING_RULES"), loggingRules);
        program.setProcessEnvironment(env);
        program.start(qEnvironmentVariable("NELVIK_BUILD_DIR") + QStringLiteral("/bin/nelvik"), {});
        QVERIFY(program.waitForStarted());
        // The app writes "online" once it has started with the stored sign-in.
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("online"), 30000);

        ::kill(program.processId(), signalNumber);
        QVERIFY(program.waitForFinished(15000));
        const QByteArray standardError = program.readAllStandardError();
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
                 standardError.right(3000).constData());
        QCOMPARE(status(), QStringLiteral("offline"));

        const QStringList lines = diagnosticLines(standardError);
        if (debugLines)
            QVERIFY2(!lines.isEmpty(), standardError.constData());
        else
            QVERIFY2(lines.isEmpty(), qPrintable(lines.mid(0, 5).join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(SignedInRunTest)
#include "signed_in_run_test.moc"
