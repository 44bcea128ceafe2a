#include "main/my_app.h"

#include "main/app_context.h"
#include "main/splash_screen.h"
#include "services/theme_service.h"
#include "toolkit/navigator.h"
#include "toolkit/theme_transition.h"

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
    Navigator::setRoot(_navigator);
    _themes = new ThemeTransition(this);

    auto& themes = ThemeService::instance();
    connect(&themes, &ThemeService::accentChanged, this, &MyApp::rebuild);
    connect(&themes, &ThemeService::themeModeChanged, this, &MyApp::rebuild);
    if (auto* brightness = AppContext::service<plugins::PlatformBrightness>())
        connect(brightness, &plugins::PlatformBrightness::changed, this, &MyApp::rebuild);
    rebuild();

    connect(_lifecycle, &AppLifecycle::stateChanged, this, &MyApp::onLifecycle);
    // Closing waits (at most 2 s) for the offline write, or the user would stay "online".
    _lifecycle->setDetachHandler([this] { return _authService.setUserOffline(); });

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
    if (QWidget* w = window(); w && w != this) {
        w->setWindowTitle(QString::fromLatin1(kTitle));
        _lifecycle->watch(w);
    } else {
        _lifecycle->watch(this);
    }
    countPresenceWrite(setUserOnlineIfNeeded()).detach();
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
    // Kept out of the condition: GCC 12 mishandles a co_await inside an if condition.
    const bool loggedIn = co_await _authService.isLoggedIn();
    if (loggedIn)
        co_await _authService.setUserOnline();
}

Task<void> MyApp::countPresenceWrite(Task<void> write)
{
    QPointer<MyApp> self(this);
    ++_presenceWrites;
    std::exception_ptr failure;
    try {
        co_await write;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        --self->_presenceWrites;
    if (failure)
        std::rethrow_exception(failure);
}

void MyApp::onLifecycle(AppLifecycle::State state)
{
    switch (state) {
    case AppLifecycle::State::Resumed:
        countPresenceWrite(_authService.setUserOnline()).detach();
        break;
    case AppLifecycle::State::Inactive:
    case AppLifecycle::State::Paused:
        countPresenceWrite(_authService.setUserOffline()).detach();
        break;
    case AppLifecycle::State::Detached: // written by the detach handler, which the close waits for
    case AppLifecycle::State::Hidden:
        break;
    }
}

} // namespace nelvik::app
