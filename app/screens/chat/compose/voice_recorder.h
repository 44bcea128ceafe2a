#pragma once
// The round microphone control at the end of the input bar. Holding it records: the long
// press (the platform's press-and-hold delay, on the clock seam) starts, letting go stops and
// hands the file on by recordingComplete(); a short click does nothing. While recording the
// circle turns red in a 300 ms fade.
//
// Its state, and with it the microphone, exists only while the control is in use
// (setActive): the input bar lets go of it when the compose text is not blank.

#include "screens/chat/compose/voice_recorder_state.h"

#include <QPoint>
#include <QWidget>

#include <cstdint>

namespace nelvik::app {

class AnimationController;

class VoiceRecorder : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 48;
    static constexpr int kFadeMs = 300;

    explicit VoiceRecorder(VoiceRecorderState::Sources sources, QWidget* parent = nullptr);
    ~VoiceRecorder() override;

    // Makes the state and its recorder (true) or releases them (false), and shows or hides.
    void setActive(bool active);
    // None while inactive.
    VoiceRecorderState* state() const { return _state; }
    static int longPressDelayMs();

public slots:
    // Records without holding (the attachment menu's entry); a click on the control ends it.
    void startHandsFree();

signals:
    void recordingComplete(const QString& path);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void makeState();
    void releaseState();
    void cancelPress();
    void onStateChanged();

    VoiceRecorderState::Sources _sources;
    VoiceRecorderState* _state = nullptr;
    AnimationController* _fade;
    std::uint64_t _pressTimer = 0;
    bool _pressed = false;
    bool _longPressActive = false;
    QPoint _pressAt;
};

} // namespace nelvik::app
