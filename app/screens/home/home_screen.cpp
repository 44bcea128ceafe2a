#include "screens/home/home_screen.h"

#include "screens/home/home_desktop_screen.h"

#include <QVBoxLayout>

namespace nelvik::app {

HomeScreen::HomeScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HomeScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The two-pane home, whatever the size of the window.
    layout->addWidget(new HomeDesktopScreen(this));
}

} // namespace nelvik::app
