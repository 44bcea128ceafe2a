/*
 * Stores a text with its selection and emits changed only when something differs.
 */
#include "screens/chat/compose/text_controller.h"

#include <algorithm>

namespace nelvik::app {

void TextController::setValue(const QString& text, int selectionStart, int selectionEnd)
{
    const int size = int(text.size());
    // A negative start means no cursor, and both values are kept as given. Otherwise both are
    // clamped into the text, so 10 on a 4-unit text becomes 4.
    if (selectionStart >= 0) {
        selectionStart = std::clamp(selectionStart, 0, size);
        selectionEnd = std::clamp(selectionEnd, 0, size);
    }
    if (text == _text && selectionStart == _selectionStart && selectionEnd == _selectionEnd)
        return;
    _text = text;
    _selectionStart = selectionStart;
    _selectionEnd = selectionEnd;
    emit changed();
}

} // namespace nelvik::app
