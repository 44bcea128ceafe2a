#pragma once
// The screen of a signed-in user: the two-pane home with the chat list and the conversation.

#include <QWidget>

namespace nelvik::app {

class HomeScreen : public QWidget {
    Q_OBJECT
public:
    explicit HomeScreen(QWidget* parent = nullptr);
};

} // namespace nelvik::app
