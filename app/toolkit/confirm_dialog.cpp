/*
 * Builds the confirmation card and hands it to ModalDialog, which closes with the chosen value.
 * Cancel gives false and confirm gives true, while a dismissal gives an invalid value that ask()
 * turns into false. With onConfirm set, confirm first runs the action as a detached coroutine and
 * closes only when it ends.
 */
#include "toolkit/confirm_dialog.h"

#include "nelvik/core/awaitables.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace nelvik::app {

ConfirmDialog::ConfirmDialog(const ConfirmOptions& options, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("confirmDialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(12);

    auto* title = new QLabel(options.title, this);
    title->setObjectName(QStringLiteral("confirmTitle"));
    title->setWordWrap(true);
    // These colours are fixed in the widgets' own style sheets, not taken from the theme; only the
    // non-destructive confirm button follows palette(highlight).
    title->setStyleSheet(QStringLiteral("color: white; font-size: 18px; font-weight: 600;"));
    layout->addWidget(title);

    auto* text = new QLabel(options.text, this);
    text->setObjectName(QStringLiteral("confirmText"));
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: #BDBDBD; font-size: 14px;"));
    layout->addWidget(text);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(options.cancelText, this);
    cancel->setObjectName(QString::fromLatin1(kCancelButtonName));
    cancel->setFlat(true);
    cancel->setCursor(Qt::PointingHandCursor);
    cancel->setStyleSheet(QStringLiteral("QPushButton { color: #9E9E9E; background: transparent; border: none;"
                                         " padding: 8px 12px; font-size: 14px; }"));
    auto* confirm = new QPushButton(options.confirmText, this);
    confirm->setObjectName(QString::fromLatin1(kConfirmButtonName));
    confirm->setFlat(true);
    confirm->setCursor(Qt::PointingHandCursor);
    confirm->setStyleSheet(options.destructive
                               ? QStringLiteral("QPushButton { color: #EF5350; background: rgba(239,83,80,38);"
                                                " border: none; border-radius: 8px; padding: 8px 12px; font-size: 14px; }")
                               : QStringLiteral("QPushButton { color: palette(highlight); background: transparent;"
                                                " border: none; padding: 8px 12px; font-size: 14px; }"));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, [this] {
        if (auto* d = ModalDialog::of(this))
            d->done(false);
    });
    // onConfirm is captured by value, so the handler keeps its own copy of the action.
    connect(confirm, &QPushButton::clicked, this, [this, confirm, onConfirm = options.onConfirm] {
        if (!onConfirm) {
            if (auto* d = ModalDialog::of(this))
                d->done(true);
            return;
        }
        // One run at a time: the button waits for the action.
        if (!confirm->isEnabled())
            return;
        confirm->setEnabled(false);
        // A capture-less lambda: its parameters are copied into the coroutine frame, so the action
        // and the QPointer outlive this handler. If the dialog is destroyed while the action runs,
        // the QPointer becomes null and nothing is closed. The button is never re-enabled, because
        // both success and failure close the dialog.
        [](QPointer<ConfirmDialog> self, std::function<Task<void>()> action) -> Task<void> {
            try {
                co_await action();
            } catch (...) {
                // The action reports its own failures; the dialog closes all the same.
            }
            if (self)
                if (auto* d = ModalDialog::of(self))
                    d->done(true);
        }(this, onConfirm).detach();
    });
}

ModalDialog* ConfirmDialog::open(QWidget* context, const ConfirmOptions& options)
{
    ModalDialogOptions dialog;
    dialog.background = options.background;
    dialog.cornerRadius = options.cornerRadius;
    // The width is capped at 400; the background and corner radius come from the options.
    dialog.maxWidth = 400;
    return ModalDialog::open(context, new ConfirmDialog(options), dialog);
}

Task<bool> ConfirmDialog::ask(QWidget* context, ConfirmOptions options)
{
    ModalDialog* dialog = open(context, options);
    auto [result] = co_await nelvik::signal(dialog, &ModalDialog::finished);
    co_return result.isValid() && result.toBool();
}

} // namespace nelvik::app
