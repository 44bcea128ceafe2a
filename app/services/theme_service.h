#pragma once
// The process-wide accent set and theme mode, with change notification and persistence in
// the preferences store (keys "accent" and "themeMode"). The setters notify only on a real
// change and save nothing; saveTheme() makes the choice survive the next start.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QObject>

#include "models/accent_theme_data.h"
#include "nelvik/core/task.h"

#include <QList>
#include <QString>

namespace nelvik::plugins {
class PreferencesStore;
}

namespace nelvik::app {

class ThemeService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kAccentKey = "accent";
    static constexpr const char* kThemeModeKey = "themeMode";
    static inline const QString kModeLight = QStringLiteral("Светлая");
    static inline const QString kModeDark = QStringLiteral("Тёмная");
    static inline const QString kModeSystem = QStringLiteral("Системная");

    static ThemeService& instance();
    // The twelve sets, in the order of the theme settings; the first is the fallback.
    static const QList<AccentThemeData>& allThemes();

    const AccentThemeData& accent() const { return _accent; }
    const QString& themeMode() const { return _themeMode; }

    void setTheme(const AccentThemeData& accent);
    // The text is not checked: an unknown mode gives the light theme.
    void setThemeMode(const QString& mode);

    // Writes "accent", then "themeMode". Store errors reach the caller.
    Task<void> saveTheme();
    // Reads the stored choice; never fails (whatever was set before an error stays).
    Task<void> loadTheme();

    // Uses `store` instead of the platform's (tests); null restores the platform's.
    void setPreferencesStore(plugins::PreferencesStore* store) { _store = store; }
    // Back to the initial values, without notifying (tests).
    void resetForTesting();

signals:
    void accentChanged(const nelvik::app::AccentThemeData& accent);
    void themeModeChanged(const QString& mode);

private:
    ThemeService();
    plugins::PreferencesStore* preferences() const;

    AccentThemeData _accent;
    QString _themeMode;
    plugins::PreferencesStore* _store = nullptr;
};

} // namespace nelvik::app
