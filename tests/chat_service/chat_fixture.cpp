/*
 * Sets up the world each chat service test runs in. It starts a dev server of its own and points
 * client settings at it. It installs platform services, registers them in the app context, empties
 * the secure store, and connects the process-wide backend client and cipher. It then creates two
 * users on the server, signs the first one in with its password, and stores that id as the
 * signed-in identity. The destructor takes the singletons down in reverse order. The row helpers
 * read straight from the server so tests can check what was written.
 */
#include "chat_fixture.h"

#include "platform_services.h"

#include "main/app_context.h"
#include "nelvik/backend/backend_client.h"
#include "nelvik/plugins/secure_store.h"
#include "services/auth_service.h"
#include "services/crypto_service.h"

#include <QUrlQuery>

namespace nelvik::test {

ChatFixture::ChatFixture(DevServer::Options options)
{
    _server = std::make_unique<DevServer>(options);
    _server->installClientSettings();
    _registry = installPlatformServices();
    app::AppContext::set(QString(), {}, _registry.get());
    // The store is emptied before the cipher and the auth steps read from it, so each fixture
    // starts with no stored identity.
    await(_registry->get<plugins::SecureStore>()->removeAll());
    backend::BackendClient::initialize(_server->baseUrl(), _server->publishableKey(),
                                       {.pkce = true, .autoRefresh = true, .detectSessionInUrl = true});
    // Resetting before init makes the cipher initialise again under this fixture's settings rather
    // than keep a previous fixture's state.
    app::CryptoService::instance().resetForTesting();
    await(app::CryptoService::instance().init());

    _alice = _server->createUser(QStringLiteral("alice"), QStringLiteral("secret1"), QStringLiteral("Алиса"), {},
                                 QJsonObject{{"avatar_url", "http://127.0.0.1/a.png"}});
    _bob = _server->createUser(QStringLiteral("bob"), QStringLiteral("secret2"), QStringLiteral("Боб"));
    // The sign-in address is the user's name followed by the server's mail domain.
    await(backend::BackendClient::instance().auth().signInWithPassword(
        QStringLiteral("alice@") + _server->mailDomain(), QStringLiteral("secret1")));
    storeUser(_alice);
}

ChatFixture::~ChatFixture()
{
    backend::BackendClient::shutdown();
    // The app context is cleared before the registry is destroyed, because it was given a raw
    // pointer to that registry.
    app::AppContext::set(QString(), {}, nullptr);
    _registry.reset();
    app::CryptoService::instance().resetForTesting();
}

app::User ChatFixture::alice() const
{
    app::User u;
    u.id = _alice;
    u.name = QStringLiteral("Алиса");
    u.username = QStringLiteral("alice");
    return u;
}

void ChatFixture::storeUser(const std::optional<QString>& userId)
{
    auto* store = _registry->get<plugins::SecureStore>();
    // An empty optional removes the key entirely rather than writing an empty id.
    if (userId)
        await(store->write(QString::fromLatin1(app::AuthService::kUserIdKey), *userId));
    else
        await(store->remove(QString::fromLatin1(app::AuthService::kUserIdKey)));
}

void ChatFixture::signOutBackend()
{
    await(backend::BackendClient::instance().auth().signOut());
}

QJsonObject ChatFixture::messageRow(const QString& id)
{
    const QJsonArray found = rows(QStringLiteral("messages"), QStringLiteral("id"), id);
    // An empty object means no row matched, for example after a deletion.
    return found.isEmpty() ? QJsonObject() : found.first().toObject();
}

QJsonArray ChatFixture::rows(const QString& table, const QString& column, const QString& value)
{
    QUrlQuery query;
    // The column gets an equality filter written as "eq." plus the value, and every column is
    // selected.
    query.addQueryItem(column, QStringLiteral("eq.") + value);
    query.addQueryItem(QStringLiteral("select"), QStringLiteral("*"));
    return _server->selectRows(table, query);
}

} // namespace nelvik::test
