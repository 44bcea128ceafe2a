/*
 * Builds the root widget around a navigator, a theme transition and a lifecycle watcher. It
 * re-applies the light or dark theme from ThemeService and the desktop brightness, and turns
 * lifecycle states into presence writes. start() attaches the lifecycle to the host window and
 * runs the sign-in check, which ends in an "online" write when the user is signed in.
 * writePresence serialises writes with one writer loop and two counters: each ask gets a number,
 * and each waiter leaves once the served number reaches its own.
 */
#include "main/my_app.h"

#include "main/app_context.h"
#include "main/splash_screen.h"
#include "services/theme_service.h"
#include "toolkit/navigator.h"
#include "toolkit/theme_transition.h"

#include "nelvik/core/awaitables.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/logging.h"
#include "nelvik/plugins/platform_brightness.h"

#include <QPointer>
#include <QVBoxLayout>

#include <exception>

namespace nelvik::app {

MyApp::MyApp(QWidget* parent)
    : QWidget(parent), _navigator(new Navigator(this)), _lifecycle(new AppLifecycle(this))
{
    setObjectName(QStringLiteral("MyApp"));
    setWindowTitle(QString::fromLatin1(kTitle));
    // The host window's layout passes this on as the window's own minimum.
    setMinimumSize(kMinimumSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_navigator);
    // Registers this navigator as the root one; the destructor clears it only while it is still
    // this one.
    Navigator::setRoot(_navigator);
    _themes = new ThemeTransition(this);

    auto& themes = ThemeService::instance();
    connect(&themes, &ThemeService::accentChanged, this, &MyApp::rebuild);
    connect(&themes, &ThemeService::themeModeChanged, this, &MyApp::rebuild);
    if (auto* brightness = AppContext::service<plugins::PlatformBrightness>())
        connect(brightness, &plugins::PlatformBrightness::changed, this, &MyApp::rebuild);
    // Applied once here so the first page is themed before any of the signals above fires.
    rebuild();

    connect(_lifecycle, &AppLifecycle::stateChanged, this, &MyApp::onLifecycle);
    // Closing waits (at most 2 s) for the offline write, or the user would stay "online".
    _lifecycle->setDetachHandler([this] { return writePresence(false); });

    _navigator->push(new SplashScreen);
}

MyApp::~MyApp()
{
    if (Navigator::root() == _navigator)
        Navigator::setRoot(nullptr);
}

void MyApp::start()
{
    if (_started)
        return;
    _started = true;
    // When embedded, the host window gets the title and is the one whose lifecycle is followed;
    // otherwise the widget follows its own.
    if (QWidget* w = window(); w && w != this) {
        w->setWindowTitle(QString::fromLatin1(kTitle));
        _lifecycle->watch(w);
    } else {
        _lifecycle->watch(this);
    }
    setUserOnlineIfNeeded().detach();
}

const AppTheme& MyApp::theme() const
{
    return _themes->current();
}

bool MyApp::usesDarkTheme() const
{
    return _themes->current().isDark;
}

bool MyApp::isDarkMode(const QString& mode, bool platformDark)
{
    if (mode == ThemeService::kModeDark)
        return true;
    // Any other mode, such as the light one, gives false whatever the desktop reports.
    return mode == ThemeService::kModeSystem && platformDark;
}

void MyApp::rebuild()
{
    auto& themes = ThemeService::instance();
    auto* brightness = AppContext::service<plugins::PlatformBrightness>();
    const bool dark = isDarkMode(themes.themeMode(), brightness && brightness->isDark());
    _themes->apply(dark ? buildDarkTheme(themes.accent()) : buildLightTheme(themes.accent()));
}

Task<void> MyApp::setUserOnlineIfNeeded()
{
    QPointer<MyApp> self(this);
    ++_presenceWrites; // the check counts as a write under way
    AuthService auth = _authService;
    bool loggedIn = false;
    std::exception_ptr failure;
    try {
        loggedIn = co_await auth.isLoggedIn();
    } catch (...) {
        failure = std::current_exception();
    }
    // If the widget was destroyed during the check, the counter went with it, and any failure is
    // dropped.
    if (!self)
        co_return;
    --_presenceWrites;
    // A failed check is rethrown only after the counter is lowered, so presenceWritesRunning does
    // not stay raised by it.
    if (failure)
        std::rethrow_exception(failure);
    if (loggedIn)
        co_await writePresence(true);
}

Task<void> MyApp::writePresence(bool online)
{
    QPointer<MyApp> self(this);
    // Example: while ask 2 is being written, asks 3 and 4 arrive. Only the latest value is kept in
    // _presenceWanted, and both of them wait. One more loop pass records _presenceServed = 4,
    // which releases both.
    const std::uint64_t ask = ++_presenceAsked;
    _presenceWanted = online;
    ++_presenceWrites;
    // Lowers the counter on every exit path, the early returns included, but only while the widget
    // still exists.
    struct Done {
        QPointer<MyApp>& app;
        ~Done()
        {
            if (app)
                --app->_presenceWrites;
        }
    } done{self};
    // Another call is already running the loop, so this one only waits until a pass has covered
    // its number.
    if (_presenceWriting) {
        try {
            while (self && self->_presenceServed < ask)
                co_await signal(this, &MyApp::presenceWriteEnded);
        } catch (const Error&) {
            // Gone meanwhile.
        }
        co_return;
    }
    _presenceWriting = true;
    AuthService auth = _authService;
    while (self && self->_presenceWanted) {
        // Takes and clears the newest ask. Asks made during this write set the optional again and
        // cause one more pass instead of being lost.
        const bool next = *std::exchange(self->_presenceWanted, std::nullopt);
        // Read before sending. Asks arriving during the send get higher numbers and wait for the
        // next pass.
        const std::uint64_t covers = self->_presenceAsked;
        try {
            // Two statements: GCC 12 starts both operands of a conditional inside a co_await.
            if (next)
                co_await auth.setUserOnline();
            else
                co_await auth.setUserOffline();
        } catch (const std::exception& e) {
            // Backend errors are logged by the write itself; this is the store's.
            qCWarning(lcCore).noquote() << "❌ Ошибка записи статуса:" << errorText(e);
        }
        // If the widget is destroyed mid-write, the loop stops here.
        if (!self)
            co_return;
        _presenceServed = covers;
        emit presenceWriteEnded();
    }
    _presenceWriting = false;
}

void MyApp::onLifecycle(AppLifecycle::State state)
{
    switch (state) {
    case AppLifecycle::State::Resumed:
        // Detached: the lifecycle slot does not wait, and ordering between writes comes from
        // writePresence itself.
        writePresence(true).detach();
        break;
    case AppLifecycle::State::Inactive:
    case AppLifecycle::State::Paused:
        writePresence(false).detach();
        break;
    case AppLifecycle::State::Detached: // written by the detach handler, which the close waits for
    case AppLifecycle::State::Hidden:
        break;
    }
}

} // namespace nelvik::app
