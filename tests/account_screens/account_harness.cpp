/*
 * Builds the shared test environment in a fixed order and tears it down in reverse. The dev
 * server's client settings and the platform services come first, then the secure store is emptied
 * and the cipher is reset and started, then the process-wide backend client is pointed at the
 * server, and the window comes last. The destructor drops the window before the backend client
 * shuts down, and clears the app context before the registry it points into is freed. The other
 * methods read the current toast, snack bar or stored value, or drive named child widgets, and
 * throw when a name matches nothing.
 */
#include "account_harness.h"

#include "nelvik/test/await.h"

#include "platform_services.h"

#include "main/app_context.h"
#include "nelvik/backend/backend_client.h"
#include "nelvik/core/settings.h"
#include "nelvik/plugins/secure_store.h"
#include "services/crypto_service.h"
#include "toolkit/image_loader.h"
#include "toolkit/snack_bar.h"
#include "widgets/toast/toast.h"
#include "widgets/toast/toast_widget.h"

#include <QTest>

#include <stdexcept>

namespace nelvik::test {

AccountHarness::AccountHarness(DevServer::Options options)
{
    _server = std::make_unique<DevServer>(options);
    _server->installClientSettings();
    _registry = installPlatformServices();
    // The app context keeps a raw pointer into _registry, so the destructor must clear it before
    // resetting the registry.
    app::AppContext::set(QString(), {}, _registry.get());
    auto* store = _registry->get<plugins::SecureStore>();
    if (!store)
        throw std::runtime_error("no secure store registered");
    // A fresh store per test: nothing of an earlier test's sign-in remains.
    await(store->removeAll());
    // The cipher with this server's key (an earlier test's key is dropped first).
    app::CryptoService::instance().resetForTesting();
    // The init task is detached and checked right away, so construction throws unless init has
    // completed by the time detach returns.
    app::CryptoService::instance().init().detach();
    if (!app::CryptoService::instance().initialized())
        throw std::runtime_error("cipher not initialised");
    backend::BackendClient::initialize(_server->baseUrl(), _server->publishableKey(),
                                       {.pkce = true, .autoRefresh = true, .detectSessionInUrl = true});
    _window = std::make_unique<NavigatorWindow>(QSize(1100, 720));
}

AccountHarness::~AccountHarness()
{
    app::SnackBar::hideCurrent();
    // The window and its screens go first, while the backend client they may use still exists.
    _window.reset();
    backend::BackendClient::shutdown();
    app::AppContext::set(QString(), {}, nullptr);
    _registry.reset();
}

std::optional<QString> AccountHarness::toast() const
{
    if (auto* current = app::Toast::current())
        return current->message();
    return std::nullopt;
}

std::optional<QString> AccountHarness::snackBar() const
{
    if (auto* current = app::SnackBar::current())
        return current->text();
    return std::nullopt;
}

bool AccountHarness::isSettled() const
{
    const app::ToastWidget* toast = app::Toast::current();
    // A toast counts as settled once its animation value reaches 1.0; having no toast also counts.
    return !_window->navigator().isAnimating() && (!toast || toast->animationValue() >= 1.0)
           && app::ImageLoader::instance().pendingCount() == 0;
}

void AccountHarness::clearNotices()
{
    app::SnackBar::hideCurrent();
    if (auto* current = app::Toast::current())
        current->remove();
}

std::optional<QString> AccountHarness::stored(const QString& key) const
{
    auto* store = _registry->get<plugins::SecureStore>();
    return await(store->read(key));
}

void AccountHarness::type(QWidget* screen, const char* field, const QString& text)
{
    // The field is searched for by object name among all descendants of screen, not only its
    // direct children.
    auto* edit = screen->findChild<QLineEdit*>(QString::fromLatin1(field));
    if (!edit)
        throw std::runtime_error(std::string("no field ") + field);
    edit->setText(text);
}

void AccountHarness::press(QWidget* screen, const char* button)
{
    auto* found = screen->findChild<QPushButton*>(QString::fromLatin1(button));
    if (!found)
        throw std::runtime_error(std::string("no button ") + button);
    found->click();
}

} // namespace nelvik::test
