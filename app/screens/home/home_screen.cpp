#include "screens/home/home_screen.h"

#include <QVBoxLayout>

namespace nelvik::app {

HomeScreen::HomeScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HomeScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

} // namespace nelvik::app
