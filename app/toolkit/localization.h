#pragma once
// The fixed locale "ru" of the app and the Russian texts of Qt's own controls and dialogs.

#include <QLocale>
#include <QStringList>

namespace nelvik::app {

class Localization {
public:
    Localization() = delete;
    // Sets the default locale to Russian and installs Qt's Russian translations (once).
    // Gives false when no translation file was found (the controls then stay in English).
    static bool installRussian();
    static QLocale locale() { return QLocale(QLocale::Russian, QLocale::Russia); }
    // The locales the app supports: "ru" and "en".
    static QStringList supportedLocales() { return {QStringLiteral("ru"), QStringLiteral("en")}; }
};

} // namespace nelvik::app
