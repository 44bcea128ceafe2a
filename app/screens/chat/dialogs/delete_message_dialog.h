#pragma once
// "Удалить сообщение?" with "Отмена" and a red "Удалить", on the toolkit's ConfirmDialog. Deleting goes to
// MessageActions::deleteConfirmed; the dialog closes once that has answered.

class QWidget;

namespace nelvik::app {

class MessageActions;
struct Message;

class DeleteMessageDialog {
public:
    DeleteMessageDialog() = delete;
    static void open(QWidget* context, MessageActions* actions, const Message& message);
};

} // namespace nelvik::app
