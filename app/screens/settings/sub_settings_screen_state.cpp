/*
 * Turns the page's values into key/value pairs and sets one value by its key name.
 */
#include "screens/settings/sub_settings_screen_state.h"

namespace nelvik::app {

QList<QPair<QString, QVariant>> SubSettingsScreenState::collectValues() const
{
    return {
        {QStringLiteral("notifications"), notifications},
        {QStringLiteral("sound"), sound},
        {QStringLiteral("vibration"), vibration},
        {QStringLiteral("language"), language},
        {QStringLiteral("showOnline"), showOnline},
        {QStringLiteral("readReceipts"), readReceipts},
        {QStringLiteral("autoDownload"), autoDownload},
        {QStringLiteral("blurContent"), blurContent},
    };
}

bool SubSettingsScreenState::set(const QString& key, const QVariant& value)
{
    // flags and names are parallel arrays: flags[i] is the field named names[i], and the loop
    // bound 7 is their length.
    bool* flags[] = {&notifications, &sound, &vibration, &showOnline, &readReceipts, &autoDownload, &blurContent};
    const char* names[] = {"notifications", "sound", "vibration", "showOnline", "readReceipts", "autoDownload",
                           "blurContent"};
    for (int i = 0; i < 7; ++i) {
        // For "sound" the loop stops at i = 1 and stores value.toBool() in sound.
        if (key == QLatin1String(names[i])) {
            *flags[i] = value.toBool();
            return true;
        }
    }
    // A language outside kLanguages is refused, leaving the field unchanged and returning false as
    // for an unknown key.
    if (key == QLatin1String("language") && kLanguages.contains(value.toString())) {
        language = value.toString();
        return true;
    }
    return false;
}

} // namespace nelvik::app
