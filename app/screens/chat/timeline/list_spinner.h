#pragma once
// The spinner that stands in the list's place while the first page loads; it turns while shown.

#include "nelvik/core/clock.h"

#include <QWidget>

namespace nelvik::app {

class ListSpinner : public QWidget {
public:
    explicit ListSpinner(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    RepeatingTimer _timer;
    int _angle = 0;
};

} // namespace nelvik::app
