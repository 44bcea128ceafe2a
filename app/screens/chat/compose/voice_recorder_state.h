#pragma once
// The voice recorder control's state: its one audio recorder and what a recording goes
// through (idle, starting, recording, stopping). The control's gestures call the long-press
// handlers; a finished recording leaves by recordingComplete().
//
// Invariants: the microphone is never left open. A press let go before the recorder has
// said that it started stops the recording as soon as it has started, and that recording is
// dropped. When the state goes, its recorder is released once the requests already given to
// it have run, and nothing of it reaches the screen any more.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QObject>

#include "nelvik/core/task.h"
#include "nelvik/plugins/audio_recorder.h"

#include <QString>

#include <functional>
#include <memory>

namespace nelvik::app {

class VoiceRecorderState : public QObject {
    Q_OBJECT
public:
    struct Sources {
        std::function<std::unique_ptr<plugins::AudioRecorder>()> makeRecorder;
        // The platform's temporary directory; throws nelvik::Error when it cannot be had.
        std::function<QString()> temporaryDirectory;
    };
    // The registered recorder factory and platform directories.
    static Sources fromPlatform();

    enum class Phase { Idle, Starting, Recording, Stopping };

    explicit VoiceRecorderState(Sources sources, QObject* parent = nullptr);
    ~VoiceRecorderState() override;

    Phase phase() const { return _phase; }
    // A recording has been started and not yet stopped.
    bool isRecording() const { return _phase == Phase::Recording; }
    // Started from elsewhere than a press (the attachment menu): a click ends it.
    bool isHandsFree() const { return _handsFree; }
    plugins::AudioRecorder* recorder() const { return _recorder.get(); }

    // The control's gestures.
    void onLongPressStart();
    void onLongPressEnd();
    void onLongPressCancel();
    // Starts a recording that the next click on the control ends.
    void startHandsFree();

    Task<void> _startRecording();
    Task<void> _stopRecording();

    static QString recordingPath(const QString& directory, qint64 epochMillis);

signals:
    void changed();
    // The recorded file, complete on disk.
    void recordingComplete(const QString& path);
    void snackBarRequested(const QString& text);

private:
    void setPhase(Phase phase);

    Sources _sources;
    std::unique_ptr<plugins::AudioRecorder> _recorder;
    Phase _phase = Phase::Idle;
    // Let go while still starting: the recording is stopped and dropped once it has started.
    bool _releasedWhileStarting = false;
    bool _handsFree = false;
};

} // namespace nelvik::app
