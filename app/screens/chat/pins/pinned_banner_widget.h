#pragma once
// The pinned-message banner above the list: the position marks, "Закреплено c из n", the
// message's preview, "next" and "unpin". It draws what the state's banner description says;
// a tap elsewhere on it asks to jump to the message.

#include "screens/chat/pins/pinned_messages.h"

#include <QWidget>

#include <optional>

class QToolButton;

namespace nelvik::app {

class PinnedBannerWidget : public QWidget {
    Q_OBJECT
public:
    explicit PinnedBannerWidget(QWidget* parent = nullptr);

    void setBanner(const std::optional<PinnedMessages::Banner>& banner);
    const std::optional<PinnedMessages::Banner>& banner() const { return _banner; }
    QToolButton* nextButton() const { return _next; }
    QToolButton* unpinButton() const { return _unpin; }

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
};

} // namespace nelvik::app
