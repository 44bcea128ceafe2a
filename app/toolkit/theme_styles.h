#pragma once
// The application theme in force, for the parts of screens that the palette and the root
// style sheet do not reach: style sheets with colour roles ("{card}", "{secondaryText}") and
// colours read in code. Both follow every theme change while their widget lives, so a saved
// theme reaches every screen, dialog and menu at once.
//
//   ThemeStyles::setStyleSheet(header, "#chatHeader { background: {bar}; }");
//   ThemeStyles::follow(this, [this](const AppTheme& t) { _title->setColor(t.onSurface); });

#include "toolkit/app_theme.h"

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace nelvik::app {

class ThemeStyles : public QObject {
    Q_OBJECT
public:
    static ThemeStyles& instance();

    // The theme applied last; the dark theme of the first accent set before any.
    static const AppTheme& current();
    // Makes `theme` current and tells every follower (the root object calls it).
    static void setCurrent(const AppTheme& theme);

    // Sets the widget's style sheet from `text` with its roles filled in, now and after each
    // change of the theme, for as long as the widget lives.
    static void setStyleSheet(QWidget* widget, const QString& text);
    // Calls `apply` with the current theme now and after each change while `context` lives.
    static void follow(QObject* context, std::function<void(const AppTheme&)> apply);

signals:
    void changed(const nelvik::app::AppTheme& theme);

private:
    ThemeStyles();
    AppTheme _current;
};

} // namespace nelvik::app
