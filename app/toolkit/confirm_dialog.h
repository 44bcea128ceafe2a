#pragma once
// The confirmation dialog of the app: a title, a text and two buttons. Dismissing it without
// a choice counts as cancelling.
//
//   const ConfirmOptions question{.title = "Удалить сообщение?", .text = "...", .confirmText = "Удалить"};
//   const bool confirmed = co_await ConfirmDialog::ask(this, question);
//   if (!confirmed)
//       co_return;
// (Named values, awaited into a variable: GCC 12 destroys a braced temporary inside a co_await
// twice and miscompiles a co_await inside an if condition.)

#include "toolkit/modal_dialog.h"
#include "toolkit/theme_styles.h"

#include "nelvik/core/task.h"

#include <QColor>
#include <QString>

#include <functional>

namespace nelvik::app {

struct ConfirmOptions {
    QString title;
    QString text;
    QString cancelText = QStringLiteral("Отмена");
    QString confirmText;
    bool destructive = true;            // the confirm button in red
    QColor background; // none: the dialog colour of the theme in force
    int cornerRadius = 16;
    // Runs when the confirm button is pressed; the dialog then closes (with true) once it has
    // finished, the button disabled meanwhile. Without it the dialog closes at once.
    std::function<Task<void>()> onConfirm;
};

class ConfirmDialog : public QWidget {
    Q_OBJECT
public:
    explicit ConfirmDialog(const ConfirmOptions& options, QWidget* parent = nullptr);

    // Opens it and gives true only for the confirm button.
    static Task<bool> ask(QWidget* context, ConfirmOptions options);
    static ModalDialog* open(QWidget* context, const ConfirmOptions& options);

    static constexpr const char* kConfirmButtonName = "confirmButton";
    static constexpr const char* kCancelButtonName = "cancelButton";
};

} // namespace nelvik::app
