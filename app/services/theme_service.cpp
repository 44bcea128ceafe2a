/*
 * Holds the one process-wide accent set and theme mode, notifies on change, and persists both as
 * strings in a preferences store. The setters change memory and signal. saveTheme writes the two
 * keys, and loadTheme reads them back, matching the stored accent by name against the fixed list
 * that allThemes builds once.
 */
#include "services/theme_service.h"

#include "main/app_context.h"

#include "nelvik/core/errors.h"
#include "nelvik/plugins/preferences_store.h"

namespace nelvik::app {

namespace {
// Builds one list entry; the fourth colour is always white, and the others come from the given
// ARGB values.
AccentThemeData set(const char* name, QRgb accent, QRgb incoming, QRgb incomingText)
{
    return {QString::fromUtf8(name), QColor::fromRgba(accent), QColor::fromRgba(incoming), QColor(Qt::white),
            QColor::fromRgba(incomingText)};
}
} // namespace

const QList<AccentThemeData>& ThemeService::allThemes()
{
    static const QList<AccentThemeData> themes{
        set("Красно-оранжевый", 0xFFE85D3A, 0xFF2A1A14, 0xFFFFC8B8),
        set("Изумрудный", 0xFF2D9B6E, 0xFF142A1E, 0xFF88CCA8),
        set("Океанский синий", 0xFF2B7DB8, 0xFF142A3E, 0xFF88B8D8),
        set("Золотистый янтарь", 0xFFD4A02B, 0xFF2A2214, 0xFFD4C088),
        set("Розовый закат", 0xFFD45A8A, 0xFF2A1422, 0xFFD488B0),
        set("Лавандовый", 0xFF8B7AC8, 0xFF1E1A2E, 0xFFB8A8D8),
        set("Мятный", 0xFF3AA68A, 0xFF142A22, 0xFF88D4BE),
        set("Терракотовый", 0xFFC47A4A, 0xFF2A1E14, 0xFFD4B098),
        set("Фиолетовый", 0xFF7C5CBF, 0xFF1E1A2E, 0xFFB8A8D8),
        set("Небесно-голубой", 0xFF4A9BD9, 0xFF142A3E, 0xFF88C8E8),
        set("Коралловый", 0xFFE87060, 0xFF2A1A14, 0xFFFFC8B8),
        set("Лаймовый", 0xFF6BBF4A, 0xFF142A1A, 0xFFA8D888),
    };
    return themes;
}

ThemeService::ThemeService() : _accent(allThemes().first()), _themeMode(kModeDark) {}

ThemeService& ThemeService::instance()
{
    static ThemeService* service = new ThemeService; // lives until the process ends
    return *service;
}

void ThemeService::resetForTesting()
{
    _accent = allThemes().first();
    _themeMode = kModeDark;
}

plugins::PreferencesStore* ThemeService::preferences() const
{
    // A store set for tests wins; otherwise the one registered in AppContext is used, and when
    // that is null save throws and load does nothing.
    return _store ? _store : AppContext::service<plugins::PreferencesStore>();
}

void ThemeService::setTheme(const AccentThemeData& accent)
{
    // Comparison uses AccentThemeData equality, so setting an equal set emits nothing.
    if (accent == _accent)
        return;
    _accent = accent;
    emit accentChanged(_accent);
}

void ThemeService::setThemeMode(const QString& mode)
{
    if (mode == _themeMode)
        return;
    _themeMode = mode;
    emit themeModeChanged(_themeMode);
}

Task<void> ThemeService::saveTheme()
{
    plugins::PreferencesStore* store = preferences();
    if (!store)
        throw Error(QStringLiteral("Хранилище настроек недоступно"));
    // If the accent write fails, the mode write is not attempted.
    if (!store->setString(QString::fromLatin1(kAccentKey), _accent.name))
        throw Error(QStringLiteral("Не удалось сохранить тему"));
    if (!store->setString(QString::fromLatin1(kThemeModeKey), _themeMode))
        throw Error(QStringLiteral("Не удалось сохранить режим темы"));
    co_return;
}

Task<void> ThemeService::loadTheme()
{
    try {
        plugins::PreferencesStore* store = preferences();
        if (!store)
            co_return;
        const auto accent = store->getString(QString::fromLatin1(kAccentKey));
        const auto mode = store->getString(QString::fromLatin1(kThemeModeKey));
        // The mode is applied before the accent, and each only when its key has a value, so a
        // store holding only a mode changes only the mode.
        if (mode)
            setThemeMode(*mode);
        if (accent) {
            const auto& themes = allThemes();
            auto it = std::find_if(themes.begin(), themes.end(),
                                   [&](const AccentThemeData& t) { return t.name == *accent; });
            // Matching is by exact name; a stored name not in the list resets to the first set
            // rather than keeping the current accent.
            setTheme(it != themes.end() ? *it : themes.first());
        }
    } catch (...) {
        // A store that cannot be read leaves what was set.
    }
    co_return;
}

} // namespace nelvik::app
