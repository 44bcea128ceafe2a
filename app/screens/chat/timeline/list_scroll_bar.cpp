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
    if (!_painted) {
        update();
        return;
    }
    if (!handleMayHaveMoved())
        return;
    const QRect handle = handleRect();
    if (handle != _paintedHandle)
        update();
    else
        remember(handle); // what the bar shows stands for this position as well
}

bool ListScrollBar::handleMayHaveMoved() const
{
    // A style makes the handle its share of the groove, but never shorter than its least
    // length. A handle at the end that was drawn longer than its share had that least length;
    // at the end of a longer range (a smaller share) it still has it, in the same place.
    return !(_paintedAtEndAtLeast && value() == maximum() && pageStep() == _paintedPageStep && size() == _paintedSize
             && maximum() >= _paintedMaximum);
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
    remember(handleRect());
    QScrollBar::paintEvent(event);
}

void ListScrollBar::remember(const QRect& handle)
{
    _paintedHandle = handle;
    _painted = true;
    _paintedMaximum = maximum();
    _paintedPageStep = pageStep();
    _paintedSize = size();
    // Its share is at most the page's part of the whole bar (the groove is no longer).
    _paintedAtEndAtLeast = maximum() > minimum() && value() == maximum()
        && qint64(pageStep()) * height() < qint64(_paintedHandle.height()) * (qint64(maximum()) - minimum() + pageStep());
}

} // namespace nelvik::app
