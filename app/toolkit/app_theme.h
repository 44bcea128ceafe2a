#pragma once
// The light and dark application themes, built from an accent set: a colour scheme, the
// palette that Qt's controls use, and the style sheet for bars, buttons, fields and switches.
//
// The style sheet sits on the root object; widgets take part by kind or name:
//   QWidget#appPage      the page ground            QWidget#appBar / QLabel#appBarTitle  top bars
//   QPushButton (flat)   text buttons               QPushButton (not flat)  raised buttons
//   QLineEdit, QTextEdit, QPlainTextEdit   filled fields      QCheckBox#switch  switches
// A widget's own style sheet wins over these rules.

#include "models/accent_theme_data.h"

#include <QColor>
#include <QPalette>
#include <QString>

namespace nelvik::app {

struct AppTheme {
    bool isDark = true;
    // Colour scheme.
    QColor primary, onPrimary, secondary, onSecondary;
    QColor error, onError;
    QColor surface, onSurface, background, onBackground;
    QColor pageBackground;
    // Top bars.
    QColor appBarBackground, appBarForeground;
    int appBarTitleSize = 20;
    // Buttons.
    QColor textButtonForeground;
    QColor raisedButtonBackground, raisedButtonForeground;
    int buttonRadius = 12;
    // Text fields.
    QColor fieldFill;
    int fieldRadius = 12;
    int fieldPadding = 16;
    // Switches.
    QColor switchThumbOn, switchThumbOff, switchTrackOn, switchTrackOff;

    static AppTheme light(const AccentThemeData& accent);
    static AppTheme dark(const AccentThemeData& accent);

    QPalette palette() const;
    QString styleSheet() const;
};

} // namespace nelvik::app
