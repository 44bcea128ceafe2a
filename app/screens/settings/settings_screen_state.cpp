/*
 * Backs the settings page's entries. It opens the theme page or a settings page as a routed page
 * and awaits its close, shows the about dialog, and asks for confirmation before the sign-out
 * placeholder. The accent name read at construction is re-read only after the theme page closes
 * with true, and changed() then tells the page to redraw. _opening blocks a second page while one
 * is awaited, and each coroutine holds a Guard so it returns at once after an await if this state
 * is gone.
 */
#include "screens/settings/settings_screen_state.h"

#include "screens/settings/about_dialog.h"
#include "screens/settings/sub_settings_screen.h"
#include "screens/settings/theme_settings_screen.h"

#include "nelvik/core/guard.h"
#include "services/theme_service.h"
#include "toolkit/confirm_dialog.h"
#include "toolkit/route_page.h"
#include "widgets/toast/toast.h"

#include <QWidget>

namespace nelvik::app {

// Parented to the view, so this state is destroyed with it; the accent name starts from the theme
// service's current set.
SettingsScreenState::SettingsScreenState(QWidget* view)
    : QObject(view), _view(view), _accentName(ThemeService::instance().accent().name)
{
}

Task<void> SettingsScreenState::openSubSettings(QString title)
{
    Guard guard(this);
    // A second tap while a page is awaited, or any tap after the view is gone, does nothing.
    if (_opening || !_view)
        co_return;
    _opening = true;
    if (title == QStringLiteral("Темы и оформление")) {
        const QVariant saved = co_await RoutePage::push(_view, new ThemeSettingsScreen);
        // This state may have been destroyed with its view during the await, and none of its
        // members may be touched then.
        if (!guard)
            co_return;
        // Only "Сохранить" closes with true; the back arrow yields an invalid QVariant, which
        // leaves the name and the page unchanged.
        if (saved.isValid() && saved.toBool()) {
            _accentName = ThemeService::instance().accent().name;
            emit changed();
        }
    } else {
        // The callback captures its own QPointer copy, so the toast is skipped if the view is gone
        // by the time it is called.
        QPointer<QWidget> view = _view;
        auto onSave = [view](const QList<QPair<QString, QVariant>>&) {
            // The values are shown only: nothing is kept and nothing reads them.
            if (view)
                Toast::success(view, QStringLiteral("Настройки сохранены"));
        };
        co_await RoutePage::push(_view, new SubSettingsScreen(title, onSave));
        if (!guard)
            co_return;
    }
    // Reached only when this state outlived the page; from here another entry may open a page.
    _opening = false;
}

void SettingsScreenState::showAboutDialog()
{
    if (_view)
        AboutDialog::open(_view);
}

Task<void> SettingsScreenState::showLogoutDialog()
{
    Guard guard(this);
    // The options live outside the co_await: GCC 12 destroys temporaries of an awaited call twice.
    ConfirmOptions options{.title = QStringLiteral("Выйти из аккаунта?"),
                           .text = QStringLiteral("Вы будете перенаправлены на экран входа"),
                           .confirmText = QStringLiteral("Выйти")};
    const bool confirmed = co_await ConfirmDialog::ask(_view, std::move(options));
    if (!guard || !confirmed)
        co_return;
    // Signing out lives on the profile page; this entry only says so.
    Toast::info(_view, QStringLiteral("Выход из аккаунта (в разработке)"));
}

void SettingsScreenState::showHelp()
{
    Toast::info(_view, QStringLiteral("Функция в разработке"));
}

} // namespace nelvik::app
