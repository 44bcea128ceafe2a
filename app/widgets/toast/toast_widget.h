#pragma once
// The card of a toast, inside the overlay entry that places it 16 px from the left and right
// and 60 px from the top. One 500 ms controller drives the fade and the slide; the 3 s
// dismissal timer runs on the clock seam.

#include "toolkit/overlay.h"
#include "widgets/toast/toast.h"

#include <QColor>
#include <QString>

#include <cstdint>

class QLabel;
namespace nelvik {
class RepeatingTimer;
}
class QPushButton;

namespace nelvik::app {

class AnimationController;

class ToastWidget : public OverlayEntry {
    Q_OBJECT
public:
    static constexpr int kDisplayMs = 3000;
    static constexpr int kAnimationMs = 500;
    static constexpr int kSideMargin = 16;
    static constexpr int kTopMargin = 60;

    ToastWidget(const QString& message, ToastIcon icon, const QColor& color);
    ~ToastWidget() override;

    QString message() const { return _message; }
    ToastIcon icon() const { return _icon; }
    QColor color() const { return _color; }
    QPushButton* closeButton() const { return _close; }
    // The card's rectangle where it rests (before the slide offset).
    QRect cardRect() const { return _cardRect; }
    // 0..1 of the entry animation, and the share of the time bar still filled.
    double animationValue() const;
    double remainingFraction() const;
    bool isLeaving() const { return _leaving; }

    void relayout(const QRect& hostRect) override;
    // Starts the exit as a tap does.
    void dismiss();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void placeCard();

    QString _message;
    ToastIcon _icon;
    QColor _color;
    QLabel* _text;
    QPushButton* _close;
    AnimationController* _controller;
    RepeatingTimer* _barTimer = nullptr;
    std::uint64_t _timer = 0;
    std::int64_t _shownAtMicros = 0;
    bool _leaving = false;
    QRect _hostRect;
    QRect _cardRect;
};

} // namespace nelvik::app
