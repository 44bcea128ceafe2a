#pragma once
// Transient notices at the top of the window: a coloured card that slides in, stays 3 s with
// a shrinking time bar, and slides out. At most one is shown; a new one replaces the old at
// once. The card lives in the navigator's overlay, so it outlives the screen that showed it.
//
//   Toast::error(this, QStringLiteral("Ошибка отправки"));

#include <QColor>
#include <QString>

class QWidget;

namespace nelvik::app {

class ToastWidget;

enum class ToastIcon { Success, Error, Warning, Info };

class Toast {
public:
    Toast() = delete;

    static void success(QWidget* context, const QString& message);
    static void error(QWidget* context, const QString& message);
    static void warning(QWidget* context, const QString& message);
    static void info(QWidget* context, const QString& message);
    static void show(QWidget* context, const QColor& color, ToastIcon icon, const QString& message);

    // The card shown now, or null (tests look at its message, colour and position).
    static ToastWidget* current();

    static inline const QColor kSuccessColor = QColor(0xFF2E7D32);
    static inline const QColor kErrorColor = QColor(0xFFC62828);
    static inline const QColor kWarningColor = QColor(0xFFE65100);
    static inline const QColor kInfoColor = QColor(0xFF0D47A1);

private:
    friend class ToastWidget;
    // Removes the current notice at once, if there is one, and forgets it.
    static void hide();
};

} // namespace nelvik::app
