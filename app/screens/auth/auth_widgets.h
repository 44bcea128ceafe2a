#pragma once
// Building blocks shared by the tag, sign-in and registration screens, so the three look alike:
// the title bar with its centred badge, the heading, labelled input rows with an icon, the
// text link and the centred form column.

#include "screens/auth/account_icons.h"

#include <QString>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace nelvik::app {

class AuthWidgets {
public:
    // A bar with a square badge holding `badge` in its middle and, when `backButton` is given,
    // a back arrow on the left (returned through it).
    static QWidget* titleBar(AccountIcons::Glyph badge, QPushButton** backButton, QWidget* parent);
    // The bold heading with the grey line under it.
    static QWidget* heading(const QString& title, const QString& subtitle, QWidget* parent);
    // The small capital label above a field.
    static QLabel* fieldLabel(const QString& text, QWidget* parent);
    // A rounded input row: the icon, then `field` with `hint`, then `trailing` (may be null).
    static QWidget* inputRow(AccountIcons::Glyph glyph, QLineEdit* field, const QString& hint,
                             QWidget* trailing, QWidget* parent);
    // A flat text button drawn as a link.
    static QPushButton* link(const QString& text, QWidget* parent);
    // A small round icon button (the eye of the password, the close mark of the account card).
    static QPushButton* iconButton(AccountIcons::Glyph glyph, int size, QWidget* parent);
    // Lays out a screen: the title bar on top, then a scrollable column at most 440 px wide,
    // centred; the returned layout is the column's.
    static QVBoxLayout* screenColumn(QWidget* screen, QWidget* titleBar);

    static QColor accent(const QWidget* widget);
    static QColor mutedText(const QWidget* widget);
};

} // namespace nelvik::app
