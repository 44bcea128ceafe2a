/*
 * Keeps at most one ToastWidget through a function-local static QPointer. Each show() removes the
 * previous card first and only then inserts a new card into the context's Overlay. The QPointer
 * clears itself once a card is deleted.
 */
#include "widgets/toast/toast.h"

#include "toolkit/overlay.h"
#include "widgets/toast/toast_widget.h"

#include <QPointer>

namespace nelvik::app {

namespace {
QPointer<ToastWidget>& currentNotice()
{
    // A function-local static, so there is one notice per process and it is created on first use.
    static QPointer<ToastWidget> notice;
    return notice;
}
} // namespace

void Toast::success(QWidget* context, const QString& message)
{
    show(context, kSuccessColor, ToastIcon::Success, message);
}

void Toast::error(QWidget* context, const QString& message)
{
    show(context, kErrorColor, ToastIcon::Error, message);
}

void Toast::warning(QWidget* context, const QString& message)
{
    show(context, kWarningColor, ToastIcon::Warning, message);
}

void Toast::info(QWidget* context, const QString& message)
{
    show(context, kInfoColor, ToastIcon::Info, message);
}

void Toast::show(QWidget* context, const QColor& color, ToastIcon icon, const QString& message)
{
    // Runs before the overlay check, so a context without an overlay still removes the old notice.
    hide();
    Overlay* overlay = Overlay::of(context);
    if (!overlay)
        return;
    auto* card = new ToastWidget(message, icon, color);
    currentNotice() = card;
    overlay->insert(card);
}

ToastWidget* Toast::current()
{
    auto& notice = currentNotice();
    // A card already removed but not yet deleted counts as no current notice.
    return notice && !notice->isRemoved() ? notice.data() : nullptr;
}

void Toast::hide()
{
    auto& notice = currentNotice();
    if (notice)
        notice->remove();
    // Cleared even if remove() does not delete the card at once, so later calls never reach it.
    notice = nullptr;
}

} // namespace nelvik::app
