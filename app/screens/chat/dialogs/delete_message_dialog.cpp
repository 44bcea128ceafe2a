/*
 * Opens the toolkit's confirmation dialog for deleting one message and hands its confirm action to
 * MessageActions::deleteConfirmed.
 */
#include "screens/chat/dialogs/delete_message_dialog.h"

#include "screens/chat/dialogs/message_actions.h"
#include "toolkit/confirm_dialog.h"

#include <QPointer>

namespace nelvik::app {

void DeleteMessageDialog::open(QWidget* context, MessageActions* actions, const Message& message)
{
    ConfirmOptions options{.title = QStringLiteral("Удалить сообщение?"),
                           .text = QStringLiteral("Это действие нельзя отменить"),
                           .confirmText = QStringLiteral("Удалить")};
    // The actions are held by QPointer. If they have gone, an empty task is returned, so the
    // dialog has something to wait for and can close.
    options.onConfirm = [owner = QPointer<MessageActions>(actions), message]() -> Task<void> {
        if (!owner)
            return []() -> Task<void> { co_return; }();
        return owner->deleteConfirmed(message);
    };
    ConfirmDialog::open(context, options);
}

} // namespace nelvik::app
