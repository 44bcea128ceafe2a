#pragma once
// AudioRecorder on a GStreamer pipeline of its own: the sound server's source, conversion to
// the asked rate and channels, the AAC encoder and the MP4 muxer, into a work file beside the
// asked path that is moved there once the muxer has finished it.
//
// The pipeline is built whole and started at once, so the source never waits on a half-linked
// encoder, and "recording" means that the first buffer of sound has passed the encoder's input:
// everything heard from then on is in the file.

#include "nelvik/plugins/audio_recorder.h"
#include "nelvik/plugins/internal/serial_queue.h"

#include <memory>

namespace nelvik::plugins {

class GstAudioRecorder final : public AudioRecorder {
    Q_OBJECT
public:
    // `timeoutMs` bounds each wait on the pipeline (for the first sound, for the finished file).
    explicit GstAudioRecorder(QObject* parent = nullptr, int timeoutMs = 10000);
    ~GstAudioRecorder() override;

    Task<bool> hasPermission() override;
    Task<void> start(RecordConfig config, QString path) override;
    Task<std::optional<QString>> stop() override;
    bool isRecording() const override;
    qint64 recordedMs() const override;

    // Whether the desktop has a default audio input (Qt's device list, else PulseAudio's).
    static Task<bool> defaultInputExists();

private:
    // What the pipeline's threads report; shared with them, read on the recorder's thread.
    struct Flow;
    struct Pipeline;

    // Starts, once per process and off the UI thread, what the first recording would otherwise
    // wait for there: GStreamer's start (its plugin registry) and the recording's plugins.
    static void warmUp();
    // One pipeline up to its first sound; throws when it fails or no sound comes in time.
    Task<void> startOnce(const RecordConfig& config);
    void onPipelineError(const QString& text);
    void onPipelineEnded();
    void releasePipeline();

    int _timeoutMs;
    internal::SerialQueue _queue;
    std::unique_ptr<Pipeline> _pipeline;
    QString _targetPath;
    QString _workPath;
    // Set while a stop of our own is under way: the pipeline ending then is no interruption.
    bool _stopping = false;
    // Why the recording ended by itself, until the next stop() reports it.
    QString _interruption;
};

} // namespace nelvik::plugins
