/*
 * Creates the right pane's conversation through a process-wide replaceable function, and builds a
 * ChatScreen when that function is empty.
 */
#include "screens/home/chat_pane_factory.h"

#include "screens/chat/chat_screen.h"

namespace nelvik::app {

namespace {

ChatPaneFactory::Function& current()
{
    // A function-local static, built on first use. set() and create() share it.
    static ChatPaneFactory::Function function;
    return function;
}

QWidget* defaultPane(const Chat& chat, const User& currentUser, QWidget* parent)
{
    return new ChatScreen(chat, currentUser, parent);
}

} // namespace

QWidget* ChatPaneFactory::create(const Chat& chat, const User& currentUser, QWidget* parent)
{
    if (current())
        return current()(chat, currentUser, parent);
    return defaultPane(chat, currentUser, parent);
}

void ChatPaneFactory::set(Function function)
{
    current() = std::move(function);
}

} // namespace nelvik::app
