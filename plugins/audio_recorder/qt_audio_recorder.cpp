#include "qt_audio_recorder.h"

#include "nelvik/core/clock.h"
#include "nelvik/core/logging.h"
#include "nelvik/plugins/internal/completion.h"
#include "nelvik/plugins/internal/media_backend.h"
#include "nelvik/plugins/internal/media_exit.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace nelvik::plugins {

QtAudioRecorder::QtAudioRecorder(QObject* parent, int timeoutMs) : AudioRecorder(parent), _timeoutMs(timeoutMs)
{
    internal::selectMediaBackend();
    internal::endProcessBeforeMediaTeardown();
}

QtAudioRecorder::~QtAudioRecorder()
{
    if (_recorder) {
        disconnect(_recorder, nullptr, this, nullptr);
        _recorder->stop();
    }
}

bool QtAudioRecorder::isRecording() const
{
    return _recorder && _recorder->recorderState() == QMediaRecorder::RecordingState;
}

qint64 QtAudioRecorder::recordedMs() const
{
    return isRecording() ? _recorder->duration() : 0;
}

// Once recording, an error or a stop that no stop() asked for ends the recording by itself;
// it is told at once and kept for the next stop(), which would otherwise find nothing recording.
void QtAudioRecorder::watchForInterruption()
{
    connect(_recorder, &QMediaRecorder::errorOccurred, this, [this](QMediaRecorder::Error, const QString& text) {
        if (_stopping || !_interruption.isEmpty())
            return;
        _interruption = text.isEmpty() ? QStringLiteral("ошибка записи звука") : text;
        qCDebug(lcPlugins) << "recorder: interrupted:" << _interruption;
        emit errorOccurred(_interruption);
    });
    connect(_recorder, &QMediaRecorder::recorderStateChanged, this, [this](QMediaRecorder::RecorderState state) {
        if (_stopping || state != QMediaRecorder::StoppedState || !_interruption.isEmpty())
            return;
        _interruption = _recorder->errorString().isEmpty() ? QStringLiteral("запись остановилась сама")
                                                            : _recorder->errorString();
        qCDebug(lcPlugins) << "recorder: interrupted:" << _interruption;
        emit errorOccurred(_interruption);
    });
}

Task<bool> QtAudioRecorder::defaultInputExists()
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

Task<bool> QtAudioRecorder::hasPermission()
{
    // The desktop asks no permission for the microphone: there must simply be one.
    co_return co_await defaultInputExists();
}

Task<void> QtAudioRecorder::waitForState(int wanted, const QString& timeoutText)
{
    internal::Completion<bool> reached;
    auto state = connect(_recorder, &QMediaRecorder::recorderStateChanged, this, [reached, wanted](QMediaRecorder::RecorderState s) mutable {
        if (int(s) == wanted)
            reached.settle(true);
    });
    auto error = connect(_recorder, &QMediaRecorder::errorOccurred, this, [reached](QMediaRecorder::Error, const QString& text) mutable {
        reached.fail(text.isEmpty() ? QStringLiteral("ошибка записи звука") : text);
    });
    const auto timer = Clock::instance().singleShot(_timeoutMs, nullptr, [reached, timeoutText]() mutable { reached.fail(timeoutText); });
    if (int(_recorder->recorderState()) == wanted)
        reached.settle(true);
    std::exception_ptr failure;
    try {
        co_await reached;
    } catch (...) {
        failure = std::current_exception();
    }
    Clock::instance().cancel(timer);
    disconnect(state);
    disconnect(error);
    if (failure)
        std::rethrow_exception(failure);
}

void QtAudioRecorder::releaseSession()
{
    if (_recorder)
        disconnect(_recorder, nullptr, this, nullptr);
    delete _recorder;
    delete _input;
    delete _session;
    _recorder = nullptr;
    _input = nullptr;
    _session = nullptr;
}

Task<void> QtAudioRecorder::start(RecordConfig config, QString path)
{
    auto ticket = co_await _queue.enter();
    if (isRecording())
        throw Error(QStringLiteral("Запись уже идёт"));
    const QFileInfo target(path);
    if (path.isEmpty() || !target.absoluteDir().exists())
        throw Error(QStringLiteral("Папка для записи не найдена: ") + target.absolutePath());
    _targetPath = target.absoluteFilePath();
    _workPath = _targetPath + QStringLiteral(".recording.mp4");

    // Now and then a fresh capture pipeline says it records but never gets a buffer from the
    // sound server; a new pipeline does. Each attempt waits a share of the time-out for sound,
    // and gives its input a longer moment before the recording starts.
    const int firstSoundMs = std::max(1, _timeoutMs / kStartAttempts);
    for (int attempt = 1;; ++attempt) {
        try {
            co_await startOnce(config, firstSoundMs, kInputSettleMs * attempt);
            break;
        } catch (const NoSound& error) {
            releaseSession();
            QFile::remove(_workPath);
            qCDebug(lcPlugins) << "recorder: no sound on attempt" << attempt;
            if (attempt == kStartAttempts)
                throw Error(QStringLiteral("Не удалось начать запись: ") + error.message());
        } catch (const Error& error) {
            releaseSession();
            throw Error(QStringLiteral("Не удалось начать запись: ") + error.message());
        }
    }
    _interruption.clear();
    watchForInterruption();
    qCDebug(lcPlugins) << "recorder: recording";
}

Task<void> QtAudioRecorder::startOnce(const RecordConfig& config, int firstSoundMs, int settleMs)
{
    releaseSession();
    _session = new QMediaCaptureSession(this);
    QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (!config.deviceId.isEmpty()) {
        for (const QAudioDevice& candidate : QMediaDevices::audioInputs()) {
            if (QString::fromUtf8(candidate.id()) == config.deviceId)
                device = candidate;
        }
    }
    // A null device is the back end's own default source.
    _input = new QAudioInput(device, this);
    _session->setAudioInput(_input);
    _recorder = new QMediaRecorder(this);
    _session->setRecorder(_recorder);
    // The input streams as soon as it is in the session. Linked to the encoder before its
    // streaming thread has negotiated, the source gives up for good ("ringbuffer in wrong
    // state") and no sound ever comes; on a busy machine that happens to most fresh pipelines.
    // The recording therefore starts only when the input has had a moment of its own.
    {
        internal::Completion<bool> settled;
        Clock::instance().singleShot(settleMs, nullptr, [settled]() mutable { settled.settle(true); });
        co_await settled;
    }

    // Qt's recorder has no gain, echo or noise processing of its own, which is what the
    // settings ask for; only the encoding is set.
    QMediaFormat format(QMediaFormat::MPEG4);
    format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
    _recorder->setMediaFormat(format);
    _recorder->setEncodingMode(QMediaRecorder::ConstantBitRateEncoding);
    _recorder->setAudioBitRate(config.bitRate);
    _recorder->setAudioSampleRate(config.sampleRate);
    _recorder->setAudioChannelCount(config.numChannels);

    QFile::remove(_workPath);
    _recorder->setOutputLocation(QUrl::fromLocalFile(_workPath));
    // The first sound arrives well after the recorder says it records (the back end starts
    // its source lazily); until then a stop would leave a file without a single sample.
    internal::Completion<bool> flowing;
    auto firstSound = connect(_recorder, &QMediaRecorder::durationChanged, this, [flowing](qint64 ms) mutable {
        if (ms > 0)
            flowing.settle(true);
    });
    _recorder->record();
    co_await waitForState(QMediaRecorder::RecordingState, QStringLiteral("запись не началась вовремя"));
    bool silent = false;
    const auto timer = Clock::instance().singleShot(firstSoundMs, nullptr, [flowing, &silent]() mutable {
        silent = true;
        flowing.fail(QStringLiteral("нет звука с микрофона"));
    });
    std::exception_ptr failure;
    try {
        co_await flowing;
    } catch (...) {
        failure = std::current_exception();
    }
    Clock::instance().cancel(timer);
    disconnect(firstSound);
    if (silent)
        throw NoSound(QStringLiteral("нет звука с микрофона"));
    if (failure)
        std::rethrow_exception(failure);
}

Task<std::optional<QString>> QtAudioRecorder::stop()
{
    auto ticket = co_await _queue.enter();
    if (!_interruption.isEmpty()) {
        const QString reason = std::exchange(_interruption, QString());
        releaseSession();
        QFile::remove(_workPath);
        throw Error(QStringLiteral("Не удалось завершить запись: ") + reason);
    }
    if (!isRecording())
        co_return std::nullopt;
    _stopping = true;
    _recorder->stop();
    try {
        co_await waitForState(QMediaRecorder::StoppedState, QStringLiteral("запись не завершилась вовремя"));
    } catch (const Error& error) {
        _stopping = false;
        throw Error(QStringLiteral("Не удалось завершить запись: ") + error.message());
    }
    _stopping = false;
    // The recorder may still have named the file after its container.
    QString written = _recorder->actualLocation().toLocalFile();
    if (written.isEmpty() || !QFileInfo::exists(written))
        written = _workPath;
    releaseSession();
    if (!QFileInfo(written).isFile() || QFileInfo(written).size() == 0)
        throw Error(QStringLiteral("Не удалось завершить запись: файл не записан"));
    if (written != _targetPath) {
        QFile::remove(_targetPath);
        if (!QFile::rename(written, _targetPath))
            throw Error(QStringLiteral("Не удалось сохранить запись в ") + _targetPath);
    }
    qCDebug(lcPlugins) << "recorder: finished";
    co_return _targetPath;
}

} // namespace nelvik::plugins
