#pragma once
// Builds the conversation of the home screen's right pane for the selected chat. Tests put
// a factory of their own in its place to count the panes built.

#include "models/chat.h"
#include "models/user.h"

#include <functional>

class QWidget;

namespace nelvik::app {

class ChatPaneFactory {
public:
    using Function = std::function<QWidget*(const Chat& chat, const User& currentUser, QWidget* parent)>;

    static QWidget* create(const Chat& chat, const User& currentUser, QWidget* parent);
    // Replaces the factory for the process; an empty function restores the default.
    static void set(Function function);
};

} // namespace nelvik::app
