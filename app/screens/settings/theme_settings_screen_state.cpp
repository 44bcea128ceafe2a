/*
 * Holds the theme screen's pending mode and accent, seeded at construction from the theme
 * service's current values, and pushes them back through that service on save(). The lists of
 * modes and accents come straight from the service. save() applies both choices at once, starts an
 * unawaited coroutine that persists them and logs any failure, then shows a success toast naming
 * the accent.
 */
#include "screens/settings/theme_settings_screen_state.h"

#include "services/theme_service.h"
#include "widgets/toast/toast.h"

#include <QLoggingCategory>

namespace nelvik::app {

ThemeSettingsScreenState::ThemeSettingsScreenState()
    : selectedTheme(ThemeService::instance().themeMode()), selectedAccent(ThemeService::instance().accent().name)
{
}

const QStringList& ThemeSettingsScreenState::modes()
{
    // Built once on the first call and shared by every caller after that; the order is dark,
    // light, system.
    static const QStringList list{ThemeService::kModeDark, ThemeService::kModeLight, ThemeService::kModeSystem};
    return list;
}

const QList<AccentThemeData>& ThemeSettingsScreenState::accents()
{
    return ThemeService::allThemes();
}

const AccentThemeData& ThemeSettingsScreenState::currentAccent() const
{
    for (const AccentThemeData& accent : accents())
        if (accent.name == selectedAccent)
            return accent;
    // Fallback when the stored name matches no set; first() needs the service's list to be
    // non-empty.
    return accents().first();
}

void ThemeSettingsScreenState::save(QWidget* context) const
{
    auto& themes = ThemeService::instance();
    // The accent and the mode are both set before the detached save starts, so the coroutine
    // begins with the new values already in the service.
    themes.setTheme(currentAccent());
    themes.setThemeMode(selectedTheme);
    // Started, not awaited: the screen closes at once, the write finishes on its own.
    [](ThemeService* service) -> Task<void> {
        try {
            co_await service->saveTheme();
        } catch (const std::exception& e) {
            qWarning().noquote() << QStringLiteral("Ошибка сохранения темы: ") + QString::fromUtf8(e.what());
        }
    }(&themes).detach();
    // The toast is shown right after the write is started, so it appears before the write's
    // outcome is known, and also when the write later fails.
    Toast::success(context, QStringLiteral("Тема сохранена: ") + selectedAccent);
}

} // namespace nelvik::app
