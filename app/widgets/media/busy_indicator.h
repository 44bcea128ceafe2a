#pragma once
// A spinning arc in one colour (on the clock seam), for pages that wait on a download.

#include <QColor>
#include <QWidget>

namespace nelvik {
class RepeatingTimer;
}

namespace nelvik::app {

class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(const QColor& color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor _color;
    RepeatingTimer* _timer;
    int _angle = 0;
};

} // namespace nelvik::app
