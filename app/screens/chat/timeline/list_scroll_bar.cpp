#include "screens/chat/timeline/list_scroll_bar.h"

#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSlider>

namespace nelvik::app {

ListScrollBar::ListScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

QRect ListScrollBar::handleRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
}

void ListScrollBar::setPosition(int maximum, int pageStep, int value)
{
    const bool hadRange = this->maximum() > minimum();
    _settingPosition = true;
    {
        // The list places its rows itself: the scroll area around the bar hears of its range
        // only when the bar comes or goes with it, not on every arrival.
        const QSignalBlocker quiet(this);
        setRange(0, maximum);
        setPageStep(pageStep);
        setValue(value);
    }
    _settingPosition = false;
    if (hadRange != (this->maximum() > minimum()))
        emit rangeChanged(minimum(), this->maximum());
    if (!_painted || handleRect() != _paintedHandle)
        update();
}

void ListScrollBar::sliderChange(SliderChange change)
{
    // The range, the value and the steps show only through the handle.
    const bool throughHandle = change == SliderRangeChange || change == SliderValueChange || change == SliderStepsChange;
    if (throughHandle && (_settingPosition || (_painted && handleRect() == _paintedHandle)))
        return;
    QScrollBar::sliderChange(change);
}

void ListScrollBar::paintEvent(QPaintEvent* event)
{
    _paintedHandle = handleRect();
    _painted = true;
    QScrollBar::paintEvent(event);
}

} // namespace nelvik::app
