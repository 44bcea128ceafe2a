#pragma once
// AudioRecorder on QMediaRecorder. Qt names the output file after the container it chose
// (".m4a" becomes ".m4a.mp4"), so the recording is written beside the asked path and moved
// there once the recorder has finished the file.

#include "nelvik/plugins/audio_recorder.h"
#include "nelvik/plugins/internal/serial_queue.h"

class QAudioInput;
class QMediaCaptureSession;
class QMediaRecorder;

namespace nelvik::plugins {

class QtAudioRecorder final : public AudioRecorder {
    Q_OBJECT
public:
    explicit QtAudioRecorder(QObject* parent = nullptr, int timeoutMs = 10000);
    ~QtAudioRecorder() override;

    Task<bool> hasPermission() override;
    Task<void> start(RecordConfig config, QString path) override;
    Task<std::optional<QString>> stop() override;
    bool isRecording() const override;
    qint64 recordedMs() const override;

    // Whether the desktop has a default audio input (Qt's device list, else PulseAudio's).
    static Task<bool> defaultInputExists();

private:
    // An attempt that started recording but got no sound in time.
    struct NoSound : Error {
        using Error::Error;
    };
    static constexpr int kStartAttempts = 3;
    // How long the first attempt's input streams on its own before the recording starts.
    static constexpr int kInputSettleMs = 100;

    // One capture session up to its first sound; throws NoSound when none comes in time.
    Task<void> startOnce(const RecordConfig& config, int firstSoundMs, int settleMs);
    Task<void> waitForState(int wanted, const QString& timeoutText);
    void releaseSession();
    void watchForInterruption();

    int _timeoutMs;
    internal::SerialQueue _queue;
    QMediaCaptureSession* _session = nullptr;
    QAudioInput* _input = nullptr;
    QMediaRecorder* _recorder = nullptr;
    QString _targetPath;
    QString _workPath;
    // Set while a stop of our own is under way: the recorder stopping then is no interruption.
    bool _stopping = false;
    // Why the recording ended by itself, until the next stop() reports it.
    QString _interruption;
};

} // namespace nelvik::plugins
