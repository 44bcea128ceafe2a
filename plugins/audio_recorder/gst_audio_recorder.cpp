#include "gst_audio_recorder.h"

#include "nelvik/core/clock.h"
#include "nelvik/core/logging.h"
#include "nelvik/plugins/internal/completion.h"
#include "nelvik/plugins/internal/media_backend.h"
#include "nelvik/plugins/internal/media_exit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QAudioDevice>
#include <QFuture>
#include <QProcess>
#include <QStandardPaths>

#include <QtConcurrent/QtConcurrentRun>

#include <gst/gst.h>

#include <atomic>
#include <mutex>
#include <utility>

namespace nelvik::plugins {

namespace {

// The first of each list that the installation has; the sound server's own source first.
constexpr const char* kSources[] = {"pulsesrc", "autoaudiosrc"};
constexpr const char* kAacEncoders[] = {"voaacenc", "fdkaacenc", "avenc_aac"};
constexpr const char* kPlainElements[] = {"audioconvert", "audioresample", "capsfilter", "mp4mux", "filesink"};
// A pipeline that fails before its first sound (the sound server refusing a stream it will
// take a moment later) is built once more.
constexpr int kStartAttempts = 2;
// The warm-up waits this long after the first recorder, so that it does not compete with the
// drawing of the screen that made it; a start before then does it at once.
constexpr int kWarmUpDelayMs = 1000;

template <std::size_t N>
const char* firstInstalled(const char* const (&names)[N])
{
    for (const char* name : names) {
        if (GstElementFactory* factory = gst_element_factory_find(name)) {
            gst_object_unref(factory);
            return name;
        }
    }
    return nullptr;
}

// GStreamer's start (reading or, on a first run, making its plugin registry: seconds on a busy
// machine) and the loading of the recording's plugins, once per process on a pool thread.
QFuture<void> gstreamerStarted()
{
    static QFuture<void> started = QtConcurrent::run([] {
        gst_init(nullptr, nullptr);
        const auto load = [](const char* name) {
            GstElementFactory* factory = name ? gst_element_factory_find(name) : nullptr;
            if (!factory)
                return;
            if (GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory)))
                gst_object_unref(loaded);
            gst_object_unref(factory);
        };
        load(firstInstalled(kSources));
        load(firstInstalled(kAacEncoders));
        for (const char* name : kPlainElements)
            load(name);
    });
    return started;
}

GstElement* makeElement(const char* factory)
{
    GstElement* element = factory ? gst_element_factory_make(factory, nullptr) : nullptr;
    if (!element)
        throw Error(QStringLiteral("нет элемента GStreamer ") + QString::fromUtf8(factory ? factory : "(кодер AAC)"));
    return element;
}

QString messageText(GstMessage* message)
{
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    QString text = error && error->message ? QString::fromUtf8(error->message) : QStringLiteral("ошибка записи звука");
    if (debug)
        qCDebug(lcPlugins) << "recorder: pipeline error:" << text << debug;
    g_clear_error(&error);
    g_free(debug);
    return text;
}

} // namespace

struct GstAudioRecorder::Flow {
    GstAudioRecorder* owner;
    qint64 bytesPerSecond;
    std::atomic<qint64> recordedBytes{0};
    std::atomic<bool> sounding{false};
    // Both settled on the recorder's thread.
    internal::Completion<bool> firstSound;
    internal::Completion<bool> finished;
    bool ended = false;
};

struct GstAudioRecorder::Pipeline {
    GstElement* bin = nullptr;
    std::shared_ptr<Flow> flow;

    ~Pipeline()
    {
        if (!bin)
            return;
        // Joins the streaming threads: nothing reports after this.
        gst_element_set_state(bin, GST_STATE_NULL);
        GstBus* bus = gst_element_get_bus(bin);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(bin);
    }
};

GstAudioRecorder::GstAudioRecorder(QObject* parent, int timeoutMs) : AudioRecorder(parent), _timeoutMs(timeoutMs)
{
    internal::selectMediaBackend();
    internal::endProcessBeforeMediaTeardown();
    warmUp();
}

GstAudioRecorder::~GstAudioRecorder()
{
    releasePipeline();
    if (!_workPath.isEmpty())
        QFile::remove(_workPath);
}

void GstAudioRecorder::warmUp()
{
    static std::once_flag once;
    std::call_once(once, [] { Clock::instance().singleShot(kWarmUpDelayMs, nullptr, [] { gstreamerStarted(); }); });
}

bool GstAudioRecorder::isRecording() const
{
    return _pipeline && _pipeline->flow->sounding && !_pipeline->flow->ended && _interruption.isEmpty();
}

qint64 GstAudioRecorder::recordedMs() const
{
    if (!isRecording())
        return 0;
    const Flow& flow = *_pipeline->flow;
    return flow.recordedBytes * 1000 / flow.bytesPerSecond;
}

Task<bool> GstAudioRecorder::defaultInputExists()
{
    if (!QMediaDevices::defaultAudioInput().isNull())
        co_return true;
    // Qt's GStreamer back end may list no inputs although PulseAudio has a default source.
    const QString pactl = QStandardPaths::findExecutable(QStringLiteral("pactl"));
    if (pactl.isEmpty())
        co_return false;
    auto* process = new QProcess();
    internal::Completion<QString> done;
    QObject::connect(process, &QProcess::finished, process, [process, done](int code, QProcess::ExitStatus status) mutable {
        done.settle(status == QProcess::NormalExit && code == 0 ? QString::fromUtf8(process->readAllStandardOutput()) : QString());
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, done](QProcess::ProcessError error) mutable {
        if (error == QProcess::FailedToStart) {
            done.settle(QString());
            process->deleteLater();
        }
    });
    process->start(pactl, {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")});
    const QString sources = co_await done;
    co_return !sources.trimmed().isEmpty();
}

Task<bool> GstAudioRecorder::hasPermission()
{
    // The desktop asks no permission for the microphone: there must simply be one.
    co_return co_await defaultInputExists();
}

void GstAudioRecorder::releasePipeline()
{
    _pipeline.reset();
}

// Before the first sound an error fails the start; after it, the recording has ended by
// itself, which is told at once and kept for the next stop().
void GstAudioRecorder::onPipelineError(const QString& text)
{
    Flow& flow = *_pipeline->flow;
    if (!flow.firstSound.isDone()) {
        flow.firstSound.fail(text);
        return;
    }
    if (_stopping) {
        flow.finished.fail(text);
        return;
    }
    flow.ended = true;
    if (!_interruption.isEmpty())
        return;
    _interruption = text;
    qCDebug(lcPlugins) << "recorder: interrupted:" << _interruption;
    emit errorOccurred(_interruption);
}

void GstAudioRecorder::onPipelineEnded()
{
    Flow& flow = *_pipeline->flow;
    if (_stopping) {
        flow.finished.settle(true);
        return;
    }
    if (!flow.firstSound.isDone()) {
        flow.firstSound.fail(QStringLiteral("нет звука с микрофона"));
        return;
    }
    onPipelineError(QStringLiteral("запись остановилась сама"));
}

Task<void> GstAudioRecorder::start(RecordConfig config, QString path)
{
    auto ticket = co_await _queue.enter();
    if (isRecording())
        throw Error(QStringLiteral("Запись уже идёт"));
    const QFileInfo target(path);
    if (path.isEmpty() || !target.absoluteDir().exists())
        throw Error(QStringLiteral("Папка для записи не найдена: ") + target.absolutePath());
    _targetPath = target.absoluteFilePath();
    _workPath = _targetPath + QStringLiteral(".recording");
    _interruption.clear();

    for (int attempt = 1;; ++attempt) {
        try {
            co_await startOnce(config);
            break;
        } catch (const Error& error) {
            releasePipeline();
            QFile::remove(_workPath);
            qCDebug(lcPlugins) << "recorder: attempt" << attempt << "failed:" << error.message();
            if (attempt == kStartAttempts)
                throw Error(QStringLiteral("Не удалось начать запись: ") + error.message());
        }
    }
    qCDebug(lcPlugins) << "recorder: recording";
}

Task<void> GstAudioRecorder::startOnce(const RecordConfig& config)
{
    releasePipeline();
    {
        // Waited for off the UI thread; at once when the warm-up has done it.
        internal::Completion<bool> ready;
        gstreamerStarted().then(this, [ready]() mutable { ready.settle(true); });
        co_await ready;
    }
    _pipeline = std::make_unique<Pipeline>();
    auto flow = std::make_shared<Flow>();
    flow->owner = this;
    flow->bytesPerSecond = qint64(config.sampleRate) * config.numChannels * 2;
    _pipeline->flow = flow;
    _pipeline->bin = gst_pipeline_new("voice-recorder");

    GstElement* source = makeElement(firstInstalled(kSources));
    if (!config.deviceId.isEmpty() && g_object_class_find_property(G_OBJECT_GET_CLASS(source), "device"))
        g_object_set(source, "device", config.deviceId.toUtf8().constData(), nullptr);
    GstElement* convert = makeElement("audioconvert");
    GstElement* resample = makeElement("audioresample");
    GstElement* raw = makeElement("capsfilter");
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT, config.sampleRate,
                                        "channels", G_TYPE_INT, config.numChannels, nullptr);
    g_object_set(raw, "caps", caps, nullptr);
    gst_caps_unref(caps);
    GstElement* encoder = makeElement(firstInstalled(kAacEncoders));
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(encoder), "bitrate"))
        g_object_set(encoder, "bitrate", config.bitRate, nullptr);
    GstElement* muxer = makeElement("mp4mux");
    GstElement* sink = makeElement("filesink");
    g_object_set(sink, "location", QFile::encodeName(_workPath).constData(), nullptr);
    // Qt's recorder has no gain, echo or noise processing of its own either, which is what the
    // settings ask for.
    gst_bin_add_many(GST_BIN(_pipeline->bin), source, convert, resample, raw, encoder, muxer, sink, nullptr);
    if (!gst_element_link_many(source, convert, resample, raw, encoder, muxer, sink, nullptr))
        throw Error(QStringLiteral("звук не доходит до кодера"));

    // Every buffer that reaches the encoder is in the file; the first one is the moment
    // recording begins.
    GstPad* encoderInput = gst_element_get_static_pad(encoder, "sink");
    gst_pad_add_probe(
        encoderInput, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
            const auto& flow = *static_cast<std::shared_ptr<Flow>*>(data);
            flow->recordedBytes += qint64(gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info)));
            if (!flow->sounding.exchange(true)) {
                std::weak_ptr<Flow> told = flow;
                QMetaObject::invokeMethod(flow->owner, [told] {
                    if (auto f = told.lock())
                        f->firstSound.settle(true);
                }, Qt::QueuedConnection);
            }
            return GST_PAD_PROBE_OK;
        },
        new std::shared_ptr<Flow>(flow), [](gpointer data) { delete static_cast<std::shared_ptr<Flow>*>(data); });
    gst_object_unref(encoderInput);

    // Errors and the end of the stream come from the pipeline's threads; each is handed to
    // the recorder's thread, for the pipeline that sent it.
    GstBus* bus = gst_element_get_bus(_pipeline->bin);
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* message, gpointer data) -> GstBusSyncReply {
            const auto& flow = *static_cast<std::shared_ptr<Flow>*>(data);
            const GstMessageType type = GST_MESSAGE_TYPE(message);
            if (type == GST_MESSAGE_ERROR || type == GST_MESSAGE_EOS) {
                const QString text = type == GST_MESSAGE_ERROR ? messageText(message) : QString();
                std::weak_ptr<Flow> told = flow;
                QMetaObject::invokeMethod(flow->owner, [told, text, owner = flow->owner] {
                    auto f = told.lock();
                    if (!f || !owner->_pipeline || owner->_pipeline->flow != f)
                        return;
                    if (text.isNull())
                        owner->onPipelineEnded();
                    else
                        owner->onPipelineError(text);
                }, Qt::QueuedConnection);
            }
            gst_message_unref(message);
            return GST_BUS_DROP;
        },
        new std::shared_ptr<Flow>(flow), [](gpointer data) { delete static_cast<std::shared_ptr<Flow>*>(data); });
    gst_object_unref(bus);

    QFile::remove(_workPath);
    if (gst_element_set_state(_pipeline->bin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        throw Error(QStringLiteral("звуковой сервер не открыл микрофон"));

    auto firstSound = flow->firstSound;
    const auto timer = Clock::instance().singleShot(_timeoutMs, this, [firstSound]() mutable {
        firstSound.fail(QStringLiteral("нет звука с микрофона"));
    });
    std::exception_ptr failure;
    try {
        co_await firstSound;
    } catch (...) {
        failure = std::current_exception();
    }
    Clock::instance().cancel(timer);
    if (failure)
        std::rethrow_exception(failure);
}

Task<std::optional<QString>> GstAudioRecorder::stop()
{
    auto ticket = co_await _queue.enter();
    if (!_interruption.isEmpty()) {
        const QString reason = std::exchange(_interruption, QString());
        releasePipeline();
        QFile::remove(_workPath);
        throw Error(QStringLiteral("Не удалось завершить запись: ") + reason);
    }
    if (!isRecording())
        co_return std::nullopt;
    _stopping = true;
    auto finished = _pipeline->flow->finished;
    // The end of the stream goes from the source through the encoder, and the muxer writes
    // the file's index when it arrives.
    gst_element_send_event(_pipeline->bin, gst_event_new_eos());
    const auto timer = Clock::instance().singleShot(_timeoutMs, this, [finished]() mutable {
        finished.fail(QStringLiteral("запись не завершилась вовремя"));
    });
    std::exception_ptr failure;
    try {
        co_await finished;
    } catch (...) {
        failure = std::current_exception();
    }
    Clock::instance().cancel(timer);
    _stopping = false;
    releasePipeline();
    if (failure) {
        QFile::remove(_workPath);
        try {
            std::rethrow_exception(failure);
        } catch (const Error& error) {
            throw Error(QStringLiteral("Не удалось завершить запись: ") + error.message());
        }
    }
    if (!QFileInfo(_workPath).isFile() || QFileInfo(_workPath).size() == 0)
        throw Error(QStringLiteral("Не удалось завершить запись: файл не записан"));
    QFile::remove(_targetPath);
    if (!QFile::rename(_workPath, _targetPath))
        throw Error(QStringLiteral("Не удалось сохранить запись в ") + _targetPath);
    qCDebug(lcPlugins) << "recorder: finished";
    co_return _targetPath;
}

} // namespace nelvik::plugins
