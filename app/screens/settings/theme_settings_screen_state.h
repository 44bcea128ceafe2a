#pragma once
// The choices of the theme settings screen while it is open: the mode and the accent set's
// name, both read from the theme service when the screen opens. Nothing is applied or stored
// before save().

#include "models/accent_theme_data.h"

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace nelvik::app {

class ThemeSettingsScreenState {
public:
    ThemeSettingsScreenState();

    static const QStringList& modes();
    // The twelve sets, as the theme service lists them.
    static const QList<AccentThemeData>& accents();

    QString selectedTheme;
    QString selectedAccent;

    // The set named by selectedAccent, or the first set when none is.
    const AccentThemeData& currentAccent() const;
    // Applies the accent and the mode through the theme service, starts storing them, and
    // shows "Тема сохранена: <name>" from `context`.
    void save(QWidget* context) const;
};

} // namespace nelvik::app
