#pragma once
// The root application object: lives for the whole process, keeps one AuthService, writes the
// user's presence as the lifecycle changes, and re-themes the application whenever the accent
// set, the theme mode or (in the system mode) the desktop's brightness changes. Its first page
// is the splash screen.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QWidget>

#include "services/auth_service.h"
#include "toolkit/app_lifecycle.h"
#include "toolkit/app_theme.h"

#include "nelvik/core/task.h"

#include <cstdint>
#include <optional>

namespace nelvik::app {

class Navigator;
class ThemeTransition;

class MyApp : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "Nelvik";
    // The smallest window in which every screen is laid out whole: the chat list's 320 px
    // beside a conversation with its header, compose bar and emoji panel.
    static constexpr QSize kMinimumSize{760, 600};

    explicit MyApp(QWidget* parent = nullptr);
    ~MyApp() override;

    // Called once the root object sits in its window: follows the lifecycle of that window
    // and writes "online" when the stored sign-in flag says so.
    void start();

    Navigator* navigator() const { return _navigator; }
    AppLifecycle* lifecycle() const { return _lifecycle; }
    AuthService& authService() { return _authService; }
    // Presence writes asked for and not yet done, the start-up check included (tests wait for
    // none to be left).
    int presenceWritesRunning() const { return _presenceWrites; }
    // The theme in use now, and whether the dark one was chosen.
    const AppTheme& theme() const;
    bool usesDarkTheme() const;

    // Whether the dark theme belongs to `mode` ("Тёмная", or "Системная" on a dark desktop).
    static bool isDarkMode(const QString& mode, bool platformDark);
    static AppTheme buildLightTheme(const AccentThemeData& accent) { return AppTheme::light(accent); }
    static AppTheme buildDarkTheme(const AccentThemeData& accent) { return AppTheme::dark(accent); }

private:
    void rebuild();
    Task<void> setUserOnlineIfNeeded();
    void onLifecycle(AppLifecycle::State state);
    // Writes the user's presence; ends once it (or a newer ask folded into it) is written.
    // Writes go one at a time, in the order asked: two under way at once can land in either
    // order (each first reads the store and the session), and a late "offline" would stand for
    // a user who is here. Asks made while a write runs are folded into the newest.
    Task<void> writePresence(bool online);

signals:
    // A presence write has ended (the asks folded into it wait for this).
    void presenceWriteEnded();

private:
    AuthService _authService;
    Navigator* _navigator;
    ThemeTransition* _themes;
    AppLifecycle* _lifecycle;
    bool _started = false;
    int _presenceWrites = 0;
    bool _presenceWriting = false;
    std::optional<bool> _presenceWanted; // the newest ask not yet sent
    std::uint64_t _presenceAsked = 0;
    std::uint64_t _presenceServed = 0;
};

} // namespace nelvik::app
