/*
 * Sets up what tests of the real program share: a dev server with user anna, a config file
 * pointing at it, platform services in this process, and anna's stored sign-in left offline. The
 * destructor tears these down in reverse order.
 */
#include "program_harness.h"

#include "nelvik/test/await.h"
#include "platform_services.h"

#include "main/app_context.h"
#include "nelvik/backend/backend_client.h"
#include "services/auth_service.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

namespace nelvik::test {

ProgramHarness::ProgramHarness() : _server(std::make_unique<DevServer>())
{
    _server->installClientSettings();
    _config = _dir.filePath(QStringLiteral("nelvik.conf"));
    _server->writeClientConfig(_config);
    _userId = _server->createUser(QStringLiteral("anna"), QStringLiteral("secret1"), QStringLiteral("Анна"));

    // Signed in here, in the home that the program shares: the stored state and session are
    // what a user who signed in earlier finds.
    _registry = installPlatformServices();
    // The context holds the registry's raw pointer, so the destructor clears the context before
    // resetting `_registry`.
    app::AppContext::set(QString(), {}, _registry.get());
    backend::BackendClient::initialize(_server->baseUrl(), _server->publishableKey(), {});
    // await runs the coroutine to completion; the email is built as "anna@" plus the server's mail
    // domain.
    await([](QString email, QString id) -> Task<void> {
        co_await backend::BackendClient::instance().auth().signInWithPassword(email, QStringLiteral("secret1"));
        app::AuthService auth;
        co_await auth.saveUser(QStringLiteral("anna"), id);
        co_await auth.setUserOffline();
    }(QStringLiteral("anna@") + _server->mailDomain(), _userId));
}

ProgramHarness::~ProgramHarness()
{
    // The backend goes first and the server last, since the client talks to it.
    backend::BackendClient::shutdown();
    app::AppContext::set(QString(), {}, nullptr);
    _registry.reset();
    _server.reset();
}

QString ProgramHarness::program()
{
    return qEnvironmentVariable("NELVIK_BUILD_DIR") + QStringLiteral("/bin/nelvik");
}

QProcessEnvironment ProgramHarness::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NELVIK_CONFIG_FILE"), _config);
    return env;
}

QString ProgramHarness::status()
{
    QUrlQuery q;
    // Filters rows with id=eq.<userId>; an empty result gives an empty status.
    q.addQueryItem(QStringLiteral("id"), QStringLiteral("eq.") + _userId);
    const QJsonArray rows = _server->selectRows(QStringLiteral("users"), q);
    return rows.isEmpty() ? QString() : rows.first().toObject().value(QStringLiteral("status")).toString();
}

void ProgramHarness::setOffline()
{
    await([]() -> Task<void> { co_await app::AuthService().setUserOffline(); }());
}

} // namespace nelvik::test
