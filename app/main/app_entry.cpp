// The entry that the engine calls in data/app.so: prepares the platform services, the backend
// client, the message cipher and the theme, then shows the root application object.

#include "main/app_context.h"
#include "main/deferred_secure_store.h"
#include "main/first_frame_gate.h"
#include "main/my_app.h"
#include "main/start_warm_up.h"
#include "services/crypto_service.h"
#include "services/theme_service.h"
#include "toolkit/app_fonts.h"
#include "toolkit/localization.h"

#include "nelvik/backend/backend_client.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/settings.h"
#include "nelvik/engine/app_entry.h"
#include "nelvik/plugins/media_player.h"

#include <QLayout>
#include <QLoggingCategory>
#include <QWidget>

Q_LOGGING_CATEGORY(lcStartup, "nelvik.app.startup", QtWarningMsg)

namespace {

using namespace nelvik;
using namespace nelvik::app;

// Every step is awaited before the next one; a failing step only writes its line.
Task<void> startUp(QPointer<QWidget> root)
{
    if (auto* media = AppContext::service<plugins::MediaPlayerFactory>())
        media->initialize();
    // The desktop has no status or navigation bars to colour.
    qCDebug(lcStartup).noquote() << QStringLiteral("1. Инициализация интерфейса...");

    try {
        qCDebug(lcStartup).noquote() << QStringLiteral("2. Инициализация Supabase...");
        const auto& settings = InstallationSettings::instance();
        // The stored session is read through the gate as well; until it has been, every use
        // of the session waits for it.
        backend::BackendClient::initialize(settings.requireUrl(InstallationSettings::kBackendUrl),
                                           settings.require(InstallationSettings::kPublishableKey),
                                           {.pkce = true,
                                            .autoRefresh = true,
                                            .detectSessionInUrl = true,
                                            .secureStore = DeferredSecureStore::instance()});
        qCDebug(lcStartup).noquote() << QStringLiteral("3. Supabase инициализирован");
    } catch (const std::exception& e) {
        qCDebug(lcStartup).noquote() << QStringLiteral("ОШИБКА Supabase: ") + errorText(e);
    }

    try {
        qCDebug(lcStartup).noquote() << QStringLiteral("4. Инициализация криптографии...");
        co_await CryptoService::instance().init();
        qCDebug(lcStartup).noquote() << QStringLiteral("5. Криптография инициализирована");
    } catch (const std::exception& e) {
        qCDebug(lcStartup).noquote() << QStringLiteral("ОШИБКА криптографии: ") + errorText(e);
    }

    try {
        qCDebug(lcStartup).noquote() << QStringLiteral("5.5. Загрузка темы...");
        co_await ThemeService::instance().loadTheme();
        qCDebug(lcStartup).noquote() << QStringLiteral("5.6. Тема загружена: ") + ThemeService::instance().accent().name;
    } catch (const std::exception& e) {
        qCDebug(lcStartup).noquote() << QStringLiteral("ОШИБКА загрузки темы: ") + errorText(e);
    }

    qCDebug(lcStartup).noquote() << QStringLiteral("6. Запуск приложения...");
    if (!root)
        co_return;
    Localization::installRussian();
    AppFonts::install();
    auto* app = new MyApp(root);
    root->layout()->addWidget(app);
    app->start();
}

} // namespace

extern "C" Q_DECL_EXPORT int nelvik_app_main(const NelvikAppContext* context)
{
    if (!context || context->structSize < sizeof(NelvikAppContext) || !context->rootView)
        return 1;
    QStringList arguments;
    for (int i = 0; i < context->argc; ++i)
        arguments << QString::fromUtf8(context->argv[i]);
    nelvik::app::AppContext::set(QString::fromUtf8(context->assetsPath), arguments,
                                 static_cast<nelvik::engine::ServiceRegistry*>(context->serviceRegistry));
    auto* root = static_cast<QWidget*>(context->rootView);
    if (!root->layout())
        return 1;
    // The secure store (and with it the keyring's libraries) waits until the first frame is up.
    auto& gate = nelvik::app::FirstFrameGate::instance();
    gate.holdUntilPainted(root);
    // The first frame is up and the splash is waiting: the screens after it get ready meanwhile.
    QObject::connect(&gate, &nelvik::app::FirstFrameGate::opened, root,
                     [root] { new nelvik::app::StartWarmUp(root); }, Qt::SingleShotConnection);
    startUp(root).detach();
    return 0;
}
