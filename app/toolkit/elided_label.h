#pragma once
// A one-line label that cuts its text with "…" to the width its layout gives it, instead of
// asking for the whole text's width (which pushes a narrow row's other parts out). text()
// stays the whole text.

#include <QLabel>

namespace nelvik::app {

class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace nelvik::app
