/*
 * Builds the edit dialog by hand: a title, a three-line text field, and Отмена / Сохранить
 * buttons, shown through ModalDialog. The EnterPresses filter routes Enter in the field to the
 * save button. Saving disables the button and runs a detached coroutine that awaits
 * MessageActions::saveEdit. On the answer it either closes the dialog or enables the button again,
 * depending on the result and on whether the dialog still exists.
 */
#include "screens/chat/dialogs/edit_message_dialog.h"

#include "nelvik/core/guard.h"
#include "screens/chat/dialogs/message_actions.h"
#include "toolkit/modal_dialog.h"
#include "toolkit/theme_styles.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace nelvik::app {

namespace {
// Enter in the text saves, as the dialog's main button; Shift+Enter breaks the line.
class EnterPresses final : public QObject {
public:
    EnterPresses(QPushButton* button, QObject* parent) : QObject(parent), _button(button) {}

protected:
    // Swallows every unshifted Return or Enter press, even while the button is disabled, so Enter
    // during a running save never inserts a new line.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
                if (_button && _button->isEnabled())
                    _button->click();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Reads as null if the button is destroyed before the field that owns this filter.
    QPointer<QPushButton> _button;
};
} // namespace

void EditMessageDialog::open(QWidget* context, MessageActions* actions, const Message& message, bool captionMode,
                             const QString& startText)
{
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("editDialog"));
    content->setMinimumWidth(360);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 12);
    auto* title = new QLabel(captionMode ? QStringLiteral("Изменить подпись") : QStringLiteral("Изменить сообщение"), content);
    ThemeStyles::setStyleSheet(title, QStringLiteral("color: {onSurface}; font-size: 18px; font-weight: 600;"));
    column->addWidget(title);
    auto* field = new QPlainTextEdit(startText, content);
    field->setObjectName(QStringLiteral("editField"));
    field->setPlaceholderText(captionMode ? QStringLiteral("Новый текст подписи") : QStringLiteral("Новый текст"));
    // Three lines of the field's font plus 16 px. With a line spacing of 20 px that gives 76 px.
    field->setFixedHeight(field->fontMetrics().lineSpacing() * 3 + 16);
    ThemeStyles::setStyleSheet(field, QStringLiteral("QPlainTextEdit { background: {fieldVariant}; color: {onSurface}; border-radius: 8px; padding: 4px; }"));
    column->addWidget(field);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), content);
    cancel->setObjectName(QStringLiteral("editCancel"));
    auto* save = new QPushButton(QStringLiteral("Сохранить"), content);
    save->setObjectName(QStringLiteral("editSave"));
    for (QPushButton* b : {cancel, save})
        b->setStyleSheet(QStringLiteral("QPushButton { color: #1A73E8; background: transparent; border: none; padding: 8px; }"
                                        "QPushButton:disabled { color: #555; }"));
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    // Parented to the field, so the filter is destroyed along with it.
    field->installEventFilter(new EnterPresses(save, field));
    ModalDialog* dialog = ModalDialog::open(context, content);
    field->setFocus();
    // These QPointers let the later lambdas tell whether the dialog or the actions were destroyed
    // while a request ran.
    QPointer<ModalDialog> guard(dialog);
    QPointer<MessageActions> owner(actions);
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->done(false); });
    // With the dialog as context object, the connection is dropped once the dialog is destroyed.
    QObject::connect(save, &QPushButton::clicked, dialog, [guard, owner, save, field, message, captionMode] {
        // The isEnabled check turns a second click or Enter during a running request into nothing.
        if (!guard || !owner || !save->isEnabled())
            return;
        // One request at a time: the button waits for the answer.
        save->setEnabled(false);
        // The text is read now and passed by value, so typing during the request does not change
        // what is saved. The coroutine holds only copies and QPointers.
        [](QPointer<ModalDialog> dialog, QPointer<MessageActions> owner, QPointer<QPushButton> save, Message message,
           QString text, bool captionMode) -> Task<void> {
            // saveEdit also answers true for empty or unchanged text, which closes the dialog
            // without any request.
            const bool close = co_await owner->saveEdit(message, text, captionMode);
            if (!Guard::isShown(dialog))
                co_return;
            // A false answer covers a failure, no session, or another edit still running. The
            // typed text stays and the button is enabled again for another try.
            if (close)
                dialog->done(true);
            else if (save)
                save->setEnabled(true);
        }(guard, owner, save, message, field->toPlainText(), captionMode).detach();
    });
}

} // namespace nelvik::app
