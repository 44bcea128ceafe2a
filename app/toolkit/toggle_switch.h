#pragma once
// A switch drawn as a track with a round thumb, in the theme's switch colours: the thumb in
// the accent on a track of the accent at 35 % when on, grey on a faint grey track when off.
// It is a QCheckBox, so everything that reads or sets a check box works with it.

#include <QCheckBox>

namespace nelvik::app {

class ToggleSwitch : public QCheckBox {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

} // namespace nelvik::app
