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
    // False when the handle is known to be where the last paint drew it, without asking the
    // style (which costs more than the rest of an arrival's bar).
    bool handleMayHaveMoved() const;
    // The bar shows `handle` for its present range, page and value.
    void remember(const QRect& handle);

    // The handle as the last paint drew it, and what it stood for; none before the first.
    QRect _paintedHandle;
    bool _painted = false;
    int _paintedMaximum = 0;
    int _paintedPageStep = 0;
    QSize _paintedSize;
    // It was at the end and had its least length.
    bool _paintedAtEndAtLeast = false;
    bool _settingPosition = false;
};

} // namespace nelvik::app
