#include "screens/home/chat_pane_factory.h"

#include <QLabel>

namespace nelvik::app {

namespace {

ChatPaneFactory::Function& current()
{
    static ChatPaneFactory::Function function;
    return function;
}

QWidget* defaultPane(const Chat& chat, const User&, QWidget* parent)
{
    // Stands in for the conversation screen until it is wired in here.
    auto* pane = new QLabel(chat.name, parent);
    pane->setObjectName(QStringLiteral("chatPane"));
    pane->setAlignment(Qt::AlignCenter);
    pane->setTextFormat(Qt::PlainText);
    return pane;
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
