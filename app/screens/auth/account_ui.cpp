/*
 * Forwards the account screens' calls to the toolkit. Navigation goes to the Navigator of the
 * widget that asks, and messages go to the snack bar or the toasts at that widget.
 */
#include "screens/auth/account_ui.h"

#include "toolkit/navigator.h"
#include "toolkit/snack_bar.h"
#include "widgets/toast/toast.h"

namespace nelvik::app {

// Unlike replace, which swaps only the page of `from`, this clears every page, so a later canPop
// on the new screen has nothing beneath it.
void AccountUi::replaceStack(QWidget* from, QWidget* screen)
{
    Navigator::of(from)->replaceAll(screen);
}

void AccountUi::replace(QWidget* from, QWidget* screen)
{
    Navigator::of(from)->replace(screen);
}

bool AccountUi::canPop(QWidget* from)
{
    return Navigator::of(from)->canPop();
}

void AccountUi::pop(QWidget* from)
{
    Navigator::of(from)->pop();
}

void AccountUi::showSnackBar(QWidget* from, const QString& text)
{
    SnackBar::show(from, text);
}

void AccountUi::toastSuccess(QWidget* from, const QString& text)
{
    Toast::success(from, text);
}

void AccountUi::toastError(QWidget* from, const QString& text)
{
    Toast::error(from, text);
}

void AccountUi::toastWarning(QWidget* from, const QString& text)
{
    Toast::warning(from, text);
}

} // namespace nelvik::app
