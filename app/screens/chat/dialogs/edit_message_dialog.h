#pragma once
// "Изменить сообщение" / "Изменить подпись": one text field and "Отмена" / "Сохранить". Saving
// goes to MessageActions::saveEdit; the dialog closes when that says so, and keeps the typed
// text otherwise.

#include <QString>

class QWidget;

namespace nelvik::app {

class MessageActions;
struct Message;

class EditMessageDialog {
public:
    EditMessageDialog() = delete;
    static void open(QWidget* context, MessageActions* actions, const Message& message, bool captionMode,
                     const QString& startText);
};

} // namespace nelvik::app
