#pragma once
// What an empty conversation shows: a badge, "Нет сообщений", an invitation to write, and the
// default GIF as a tappable offer to send it. While the GIF loads, a spinner turns in its
// place (on the clock seam).

#include "nelvik/core/clock.h"

#include <QRect>
#include <QString>
#include <QWidget>

namespace nelvik::app {

class EmptyChatView : public QWidget {
    Q_OBJECT
public:
    explicit EmptyChatView(QWidget* parent = nullptr);
    // The rectangle of the tappable offer (the GIF and its hint).
    QRect offerRect() const;
    // The loading spinner's angle in degrees, and whether it turns now.
    int spinnerAngle() const { return _angle; }
    bool isSpinning() const { return _spinner.isActive(); }
    static constexpr int kSpinnerStepMs = 33;

signals:
    void gifTapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Turns the spinner while the view is shown and the GIF is still loading.
    void followLoading();

    QString _gifUrl;
    RepeatingTimer _spinner;
    int _angle = 90;
};

} // namespace nelvik::app
