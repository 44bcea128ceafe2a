/*
 * Runs the second client of the two-client tests from both ends. In the parent, PeerProcess writes
 * the dev server's client settings into a private temporary home and points HOME, the XDG
 * variables and NELVIK_CONFIG_FILE there. It then starts this same test binary again with
 * "--peer"; finish waits for that child and judges its exit. In the child, PeerSession installs
 * the platform services, sets the app context, builds the process-wide backend client from those
 * settings and signs in. Its destructor drops the window before shutting the client down.
 */
#include "peer_client.h"

#include "platform_services.h"
#include "nelvik/test/await.h"

#include "main/app_context.h"
#include "nelvik/backend/backend_client.h"
#include "nelvik/core/settings.h"
#include "services/auth_service.h"

namespace nelvik::test {

PeerProcess::PeerProcess(DevServer& server, const QStringList& arguments, QProcess::ProcessChannelMode channels)
{
    // The config file sits inside the temporary home, so it is removed together with _home.
    const QString config = _home.filePath(QStringLiteral("nelvik.conf"));
    server.writeClientConfig(config);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Each variable gets a subdirectory named after it, e.g. HOME becomes <tmp>/HOME, so the
    // child's stored session and caches stay apart from the parent's.
    for (const char* key : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        env.insert(QString::fromLatin1(key), _home.path() + QLatin1Char('/') + QString::fromLatin1(key));
    env.insert(QStringLiteral("NELVIK_CONFIG_FILE"), config);
    _process.setProcessEnvironment(env);
    _process.setProcessChannelMode(channels);
    _process.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--peer")} + arguments);
}

PeerProcess::~PeerProcess()
{
    // A child still running when the parent leaves, e.g. after a failed check, is killed and given
    // up to 15 s to end.
    if (_process.state() != QProcess::NotRunning) {
        _process.kill();
        _process.waitForFinished(15'000);
    }
}

bool PeerProcess::finish(int timeoutMs)
{
    if (!spinUntil([&] { return _process.state() == QProcess::NotRunning; }, timeoutMs))
        return false;
    // A binary that never started also reports NotRunning, so that case is ruled out before the
    // exit status is trusted.
    if (_process.error() == QProcess::FailedToStart)
        return false;
    return _process.exitStatus() == QProcess::NormalExit && _process.exitCode() == 0;
}

QByteArray PeerProcess::failureReport()
{
    // Only the last 1500 bytes of the error channel are kept. With merged channels this part is
    // empty.
    return "exit code " + QByteArray::number(_process.exitCode()) + ": " + _process.readAllStandardError().right(1500);
}

PeerSession::PeerSession(const QString& userId, const QString& email, const QString& password)
    : _registry(installPlatformServices())
{
    app::AppContext::set(QString(), {}, _registry.get());
    const auto& settings = InstallationSettings::instance();
    backend::BackendClient::initialize(settings.requireUrl(QStringLiteral("backend_url")),
                                       settings.require(QStringLiteral("publishable_key")), {});
    await([](QString mail, QString pass, QString id) -> Task<void> {
        co_await backend::BackendClient::instance().auth().signInWithPassword(mail, pass);
        app::AuthService auth;
        co_await auth.saveUser(QStringLiteral("bob"), id);
    }(email, password, userId));
    _me.id = userId;
    _me.name = QStringLiteral("Боб");
    _me.username = QStringLiteral("bob");
}

PeerSession::~PeerSession()
{
    _window.reset(); // its screens go while the client still stands
    backend::BackendClient::shutdown();
}

app::Chat PeerSession::directChat(const QString& roomId)
{
    app::Chat chat;
    chat.id = roomId;
    chat.name = QStringLiteral("Алиса");
    chat.type = QStringLiteral("direct");
    return chat;
}

app::Navigator& PeerSession::navigator()
{
    // Made lazily, so a peer that opens no screen makes no window.
    if (!_window)
        _window = std::make_unique<NavigatorWindow>(QSize(800, 600));
    return _window->navigator();
}

} // namespace nelvik::test
