#pragma once
// The light and dark application themes, built from an accent set: a colour scheme, the
// palette that Qt's controls use, and the style sheet for bars, buttons, fields and switches.
//
// The style sheet sits on the root object; widgets take part by kind or name:
//   QWidget#appPage      the page ground            QWidget#appBar / QLabel#appBarTitle  top bars
//   QPushButton (flat)   text buttons               QPushButton (not flat)  raised buttons
//   QLineEdit, QTextEdit, QPlainTextEdit   filled fields
// Switches (ToggleSwitch) paint themselves in the switch colours.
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
    // Roles of the screens' own parts, so that every screen, dialog and menu follows the mode.
    QColor card;           // cards and tiles raised from the page
    QColor bar;            // a conversation's header, input bar and panels
    QColor fieldVariant;   // fields inside bars and panels
    QColor secondaryText;  // subtitles, hints, times
    QColor mutedText;      // body text of dialogs, quotes
    QColor divider;        // thin lines between rows
    QColor hover;          // the ground of a row under the pointer
    QColor dialog;         // modal dialogs' cards
    QColor sheet;          // bottom sheets
    QColor menu;           // popup menus
    QColor barIcon;        // icon buttons on bars and panels
    // The pinned-message banner on its bar: its marks (bars, pin, bottom line) and its title.
    // The amber of the dark theme; on a light bar it is deepened until it reads.
    QColor pinnedMark, pinnedTitle;

    QColor accentText;     // the accent as the colour of a text on bars, cards and the page
    // The ink of labels on an accent ground: white, unless the accent is too light for it.
    static QColor onAccent(const QColor& accent);

    static AppTheme light(const AccentThemeData& accent);
    static AppTheme dark(const AccentThemeData& accent);

    QPalette palette() const;
    QString styleSheet() const;
    // `text` with each {role} (the names of colour roles above, as "{card}") replaced by its
    // colour in CSS form; unknown names stay as they are.
    QString fill(QString text) const;
};

} // namespace nelvik::app
