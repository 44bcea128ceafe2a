#include "screens/home/home_screen.h"

#include "screens/home/home_desktop_screen.h"

#include <QVBoxLayout>

namespace nelvik::app {

HomeScreen::HomeScreen(QWidget* parent, FirstLoad firstLoad) : QWidget(parent), _home(new HomeDesktopScreen(this, firstLoad))
{
    setObjectName(QStringLiteral("HomeScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The two-pane home, whatever the size of the window.
    layout->addWidget(_home);
}

} // namespace nelvik::app
