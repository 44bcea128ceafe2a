#pragma once
// The voice playback bar at the top of the conversation: play/pause in a blue circle, a
// position slider with the position and length under it, and a close control; or, once the
// recording fails, a red error line with its own close control. 60 logical pixels high.

#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;
class QSlider;
class QStackedLayout;
class QToolButton;

namespace nelvik::app {

class AudioPlayerState;

class AudioPlayerWidget : public QWidget {
    Q_OBJECT
public:
    // The player comes from the platform's media-player factory in the service registry.
    AudioPlayerWidget(QUrl url, std::function<void()> onClose, QWidget* parent = nullptr);
    ~AudioPlayerWidget() override;

    AudioPlayerState& state() const { return *_state; }
    // Switches the bar to another recording.
    void setUrl(const QUrl& url);

    QSize sizeHint() const override { return {360, kHeight}; }
    static constexpr int kHeight = 60;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    AudioPlayerState* _state;
    std::function<void()> _onClose;
    bool _started = false;
    QStackedLayout* _pages;
    QToolButton* _playPause;
    QSlider* _slider;
    QLabel* _positionLabel;
    QLabel* _durationLabel;
    QLabel* _errorLabel;
};

} // namespace nelvik::app
