#pragma once
// The toolkit calls of the account and home screens in one place: navigation, the snack bar
// and the toasts, each taking the screen that asks for it.

#include <QString>

class QWidget;

namespace nelvik::app {

class AccountUi {
public:
    // Replaces the whole navigation stack with `screen` (nothing lies beneath it).
    static void replaceStack(QWidget* from, QWidget* screen);
    // Replaces the page of `from` with `screen`.
    static void replace(QWidget* from, QWidget* screen);
    // True when the page of `from` has a page beneath it.
    static bool canPop(QWidget* from);
    static void pop(QWidget* from);

    static void showSnackBar(QWidget* from, const QString& text);
    static void toastSuccess(QWidget* from, const QString& text);
    static void toastError(QWidget* from, const QString& text);
    static void toastWarning(QWidget* from, const QString& text);
};

} // namespace nelvik::app
