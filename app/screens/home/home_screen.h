#pragma once
// The screen of a signed-in user: the two-pane home with the chat list and the conversation.

#include "screens/home/home_desktop_screen.h"

#include <QWidget>

namespace nelvik::app {

class HomeScreen : public QWidget {
    Q_OBJECT
public:
    using FirstLoad = HomeDesktopScreen::FirstLoad;

    // Loads the user and the chats at once, or (OnStart) when startLoading() is called: the
    // splash builds the screen while it waits and starts it once the stored sign-in holds.
    explicit HomeScreen(QWidget* parent = nullptr, FirstLoad firstLoad = FirstLoad::Now);

    void startLoading() { _home->startLoading(); }

private:
    HomeDesktopScreen* _home;
};

} // namespace nelvik::app
