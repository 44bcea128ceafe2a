#pragma once
// Records the default microphone into an AAC-LC .m4a file. One recorder per record control,
// made by AudioRecorderFactory. Start and stop requests are carried out in the order given.

#ifndef Q_MOC_RUN // moc cannot parse the coroutine headers
#include "nelvik/core/task.h"
#endif

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace nelvik::plugins {

struct RecordConfig {
    enum class Encoder { AacLc };
    Encoder encoder = Encoder::AacLc;
    int bitRate = 64000;
    int sampleRate = 44100;
    int numChannels = 2;
    bool autoGain = false;
    bool echoCancel = false;
    bool noiseSuppress = false;
    // Empty: the system's default input.
    QString deviceId;
};

class AudioRecorder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AudioRecorder() override = default;

    // Whether a default audio input exists that may be recorded from.
    virtual Task<bool> hasPermission() = 0;
    // Finishes once recording has started; throws nelvik::Error when it cannot start.
    // The file ends up exactly at `path`.
    virtual Task<void> start(RecordConfig config, QString path) = 0;
    // Finishes once the file is complete on disk and gives its path; none when nothing was
    // being recorded. Throws nelvik::Error when the recording cannot be finished, or when it
    // ended by itself since the start.
    virtual Task<std::optional<QString>> stop() = 0;
    virtual bool isRecording() const = 0;
    // Milliseconds of sound recorded so far (0 when not recording).
    virtual qint64 recordedMs() const = 0;

signals:
    // The recording ended by itself (the input went away, the encoder failed); the next stop()
    // fails with the same text.
    void errorOccurred(const QString& text);
};

class AudioRecorderFactory {
public:
    static constexpr const char* kInterfaceId = "nelvik.AudioRecorderFactory/1";
    virtual ~AudioRecorderFactory() = default;

    virtual std::unique_ptr<AudioRecorder> create(QObject* parent = nullptr) = 0;
};

} // namespace nelvik::plugins
