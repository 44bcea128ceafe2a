#pragma once
// The pinned-message banner above the list: the position marks, "Закреплено c из n", the
// message's preview, "next" and "unpin". It draws what the state's banner description says;
// a tap elsewhere on it asks to jump to the message. When the active mark changes it moves
// over 200 ms (on the clock seam): the old one fades back as the new one grows.

#include "screens/chat/pins/pinned_messages.h"

#include <QWidget>

#include <optional>

class QToolButton;

namespace nelvik::app {

class AnimationController;

class PinnedBannerWidget : public QWidget {
    Q_OBJECT
public:
    explicit PinnedBannerWidget(QWidget* parent = nullptr);

    void setBanner(const std::optional<PinnedMessages::Banner>& banner);
    const std::optional<PinnedMessages::Banner>& banner() const { return _banner; }
    QToolButton* nextButton() const { return _next; }
    QToolButton* unpinButton() const { return _unpin; }
    // How active (0..1) mark `i` is drawn now.
    double barActivity(int i) const;
    static constexpr int kBarMotionMs = 200;

signals:
    void tapped();
    void nextClicked();
    void unpinClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::optional<PinnedMessages::Banner> _banner;
    QToolButton* _next;
    QToolButton* _unpin;
    AnimationController* _barMotion;
    int _fromBar = -1; // the mark that was active before the motion (-1: none)
};

} // namespace nelvik::app
