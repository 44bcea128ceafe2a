#pragma once
// The message list's scroll bar. A conversation that grows at its newest end changes the bar's
// range on every arrival while its handle, at its shortest and at the bottom, stays where it
// is: the bar paints again only when what it shows moves.

#include <QRect>
#include <QScrollBar>

namespace nelvik::app {

class ListScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit ListScrollBar(QWidget* parent = nullptr);

    // The range, the page and the value as one change, so that the steps between them (a
    // range grown under the old value) are not painted.
    void setPosition(int maximum, int pageStep, int value);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRect handleRect() const;

    // The handle as the last paint drew it; none before the first.
    QRect _paintedHandle;
    bool _painted = false;
    bool _settingPosition = false;
};

} // namespace nelvik::app
