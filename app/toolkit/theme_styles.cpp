/*
 * Holds the current theme in a singleton; setCurrent stores it and emits changed. setStyleSheet
 * and follow connect to changed with the widget or context as receiver, so Qt ends each connection
 * when that object is destroyed.
 */
#include "toolkit/theme_styles.h"

#include "services/theme_service.h"

#include <QPointer>
#include <QWidget>

namespace nelvik::app {

ThemeStyles::ThemeStyles() : _current(AppTheme::dark(ThemeService::allThemes().first())) {}

ThemeStyles& ThemeStyles::instance()
{
    static ThemeStyles styles;
    return styles;
}

const AppTheme& ThemeStyles::current()
{
    return instance()._current;
}

void ThemeStyles::setCurrent(const AppTheme& theme)
{
    instance()._current = theme;
    emit instance().changed(theme);
}

void ThemeStyles::setStyleSheet(QWidget* widget, const QString& text)
{
    // The template lives on the widget, so setting a new one replaces the earlier follower.
    static const char* kTemplate = "nelvikThemedStyleSheet";
    // A template already set means the widget already has a connection, so only the text changes.
    const bool following = widget->property(kTemplate).isValid();
    widget->setProperty(kTemplate, text);
    widget->setStyleSheet(current().fill(text));
    if (following)
        return;
    QPointer<QWidget> guard(widget);
    connect(&instance(), &ThemeStyles::changed, widget, [guard](const AppTheme& theme) {
        // The QPointer skips a widget that is already gone.
        if (guard)
            guard->setStyleSheet(theme.fill(guard->property(kTemplate).toString()));
    });
}

void ThemeStyles::follow(QObject* context, std::function<void(const AppTheme&)> apply)
{
    // Runs now with the current theme, then on each change.
    apply(current());
    connect(&instance(), &ThemeStyles::changed, context, std::move(apply));
}

} // namespace nelvik::app
