/*
 * Builds the shared setup for the conversation-screen tests and takes it down again in reverse
 * order. It starts a dev server, the platform services registry handed to the app context, a wiped
 * secure store, reset crypto and the backend client pointed at the server. Two users are created,
 * and the first is signed in and saved as the current user before the window is made, so any
 * screen opened later starts as that user. Changes by the peer or the admin go out as raw REST
 * requests on a local network manager. Each request is spun on the event loop until it finishes,
 * and any status of 300 or more is thrown as an error.
 */
#include "chat_harness.h"

#include "platform_services.h"

#include "main/app_context.h"
#include "nelvik/backend/backend_client.h"
#include "nelvik/plugins/secure_store.h"
#include "services/auth_service.h"
#include "services/crypto_service.h"
#include "widgets/toast/toast.h"
#include "widgets/toast/toast_widget.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <stdexcept>

namespace nelvik::test {

ChatHarness::ChatHarness(DevServer::Options options, int joinTimeoutMs)
{
    _server = std::make_unique<DevServer>(options);
    // The server's client settings are installed first, before the service registry, the app
    // context and the backend client are created below.
    _server->installClientSettings();
    _registry = installPlatformServices();
    // The bundle path is read from the NELVIK_BUILD_DIR environment variable at run time. The
    // context keeps the raw registry pointer, which is why the destructor clears the context
    // before it releases the registry.
    app::AppContext::set(QString::fromUtf8(qgetenv("NELVIK_BUILD_DIR")) + QStringLiteral("/bin/data/bundle"), {},
                         _registry.get());
    auto* store = _registry->get<plugins::SecureStore>();
    // Without a store, earlier sign-in state could not be wiped and the new one could not be
    // saved, so the harness refuses to start.
    if (!store)
        throw std::runtime_error("no secure store registered");
    // Every stored key is removed so that no sign-in state from an earlier test carries over. The
    // store goes in as a parameter rather than a capture: the lambda is a temporary, and only
    // parameters are copied into the coroutine frame that outlives it.
    await([](plugins::SecureStore* s) -> Task<void> { co_await s->removeAll(); }(store));
    app::CryptoService::instance().resetForTesting();
    // PKCE, automatic token refresh and session detection from the URL are switched on for the
    // client.
    backend::ClientOptions clientOptions{.pkce = true, .autoRefresh = true, .detectSessionInUrl = true};
    // The default in the header is 10'000 ms. Tests of the polling fallback pass 1500 ms so that a
    // join that times out hands over to polling sooner.
    clientOptions.realtime.joinTimeoutMs = joinTimeoutMs;
    backend::BackendClient::initialize(_server->baseUrl(), _server->publishableKey(), clientOptions);

    // createUser returns the new id. The name kept in `_me` repeats the display name given to the
    // server, so the tests can compare against either one.
    _me.id = _server->createUser(QStringLiteral("alice"), QStringLiteral("secret1"), QStringLiteral("Алиса"));
    _me.name = QStringLiteral("Алиса");
    _me.username = QStringLiteral("alice");
    _peer.id = _server->createUser(QStringLiteral("bob"), QStringLiteral("secret2"), QStringLiteral("Боб"));
    _peer.name = QStringLiteral("Боб");
    _peer.username = QStringLiteral("bob");
    const QString email = QStringLiteral("alice@") + _server->mailDomain();
    // The email and id are parameters for the same coroutine-frame reason as above. The password
    // sign-in must finish before saveUser records "alice" and her id as the stored current user.
    await([](QString mail, QString id) -> Task<void> {
        co_await backend::BackendClient::instance().auth().signInWithPassword(mail, QStringLiteral("secret1"));
        app::AuthService auth;
        co_await auth.saveUser(QStringLiteral("alice"), id);
    }(email, _me.id));

    // The window comes last, after sign-in, at a fixed 1280x720 size that tests may resize.
    _window = std::make_unique<NavigatorWindow>(QSize(1280, 720));
}

ChatHarness::~ChatHarness()
{
    // Any toast still on screen is removed first, while the window it was shown over still exists.
    clearToast();
    _window.reset();
    // The backend client is shut down only after the window, and the screens in it, are gone.
    backend::BackendClient::shutdown();
    // The context is cleared before `_registry` is reset, so it never points at a destroyed
    // registry.
    app::AppContext::set(QString(), {}, nullptr);
    _registry.reset();
}

app::Chat ChatHarness::directChat()
{
    app::Chat chat;
    // A direct room has an empty name. The chat is named after the peer, the way the screen shows
    // a direct conversation.
    chat.id = _server->createRoom(QStringLiteral("direct"), QString(), {_me.id, _peer.id});
    chat.name = _peer.name;
    chat.type = QStringLiteral("direct");
    return chat;
}

app::Chat ChatHarness::groupChat(const QStringList& extraMembers)
{
    app::Chat chat;
    // The members are alice, bob and any extra ids, in that order; duplicates are not filtered
    // here.
    chat.id = _server->createRoom(QStringLiteral("group"), QStringLiteral("Команда"), QStringList{_me.id, _peer.id} + extraMembers);
    chat.name = QStringLiteral("Команда");
    chat.type = QStringLiteral("group");
    return chat;
}

app::ChatScreen* ChatHarness::open(const app::Chat& chat, bool waitForStart)
{
    // The screen is built for `_me` and becomes the navigator's only screen through replaceAll.
    auto* screen = new app::ChatScreen(chat, _me);
    _window->navigator().replaceAll(screen);
    if (waitForStart) {
        auto* state = screen->state();
        // The start-up is over once the first page has arrived (and, where it runs, the
        // realtime channel has been asked for) and the steps it queued for the next turn (the
        // jump to the newest end) have run.
        if (!spinUntil([state] {
                const app::MessageTimeline& timeline = state->timeline();
                // All three conditions must hold together: the first page is in, nothing is still
                // loading, and no queued turn is left. The screen's own start-up sets them;
                // nothing here drives them.
                return !timeline.isLoading() && timeline.initialLoadDone() && timeline.pendingTurns() == 0;
            }))
            throw std::runtime_error("conversation did not start");
    }
    return screen;
}

std::unique_ptr<app::ChatScreenState> ChatHarness::state(const app::Chat& chat)
{
    // The state has no widgets and its start-up never runs, so a test must call any start-up step
    // it needs itself.
    return std::make_unique<app::ChatScreenState>(chat, _me);
}

void ChatHarness::patchAsPeer(const QString& table, const QString& filter, const QJsonObject& values)
{
    // The values travel as compact JSON in the PATCH body.
    requestAsPeer("PATCH", table, filter, QJsonDocument(values).toJson(QJsonDocument::Compact));
}

void ChatHarness::deleteAsPeer(const QString& table, const QString& filter)
{
    requestAsPeer("DELETE", table, filter, {});
}

void ChatHarness::requestAsPeer(const QByteArray& method, const QString& table, const QString& filter, const QByteArray& body)
{
    // Bob is signed in afresh on every call. His access token is used only for this one request;
    // alice's session in the backend client is left as it is.
    const QJsonObject session = _server->signIn(QStringLiteral("bob@") + _server->mailDomain(), QStringLiteral("secret2"));
    QNetworkAccessManager network;
    // The URL has the form base/rest/v1/<table>?<filter>. For example, "users" with "id=eq.X"
    // gives .../rest/v1/users?id=eq.X.
    QNetworkRequest request(QUrl(_server->baseUrl().toString() + QStringLiteral("/rest/v1/") + table + QLatin1Char('?') + filter));
    request.setRawHeader("apikey", _server->publishableKey().toUtf8());
    request.setRawHeader("Authorization", "Bearer " + session.value(QStringLiteral("access_token")).toString().toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // The manager is a local object, so the loop below waits for the reply to finish before the
    // function can return and destroy the manager.
    QNetworkReply* reply = network.sendCustomRequest(request, method, body);
    if (!spinUntil([reply] { return reply->isFinished(); }))
        throw std::runtime_error("peer change did not finish");
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    if (status >= 300)
        throw std::runtime_error("peer change refused: " + std::to_string(status));
}

// This request carries no Authorization header, only the service key as apikey.
void ChatHarness::asAdmin(const QByteArray& method, const QString& table, const QString& filter, const QJsonObject& values)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(_server->baseUrl().toString() + QStringLiteral("/rest/v1/") + table + QLatin1Char('?') + filter));
    request.setRawHeader("apikey", _server->serviceKey().toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Empty values send an empty body, as a DELETE needs.
    const QByteArray body = values.isEmpty() ? QByteArray() : QJsonDocument(values).toJson(QJsonDocument::Compact);
    QNetworkReply* reply = network.sendCustomRequest(request, method, body);
    if (!spinUntil([reply] { return reply->isFinished(); }))
        throw std::runtime_error("admin change did not finish");
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    if (status >= 300)
        throw std::runtime_error("admin change refused: " + std::to_string(status));
}

void ChatHarness::forgetStored(const QString& key)
{
    auto* store = _registry->get<plugins::SecureStore>();
    // The key is passed by value into the coroutine so the frame holds its own copy.
    await([](plugins::SecureStore* s, QString k) -> Task<void> { co_await s->remove(k); }(store, key));
}

std::optional<QString> ChatHarness::toast() const
{
    // Toast::current() is null when no toast is shown, and that gives nullopt.
    if (auto* current = app::Toast::current())
        return current->message();
    return std::nullopt;
}

void ChatHarness::clearToast()
{
    // Does nothing when no toast is on screen, so it can also be called at teardown.
    if (auto* current = app::Toast::current())
        current->remove();
}

} // namespace nelvik::test
