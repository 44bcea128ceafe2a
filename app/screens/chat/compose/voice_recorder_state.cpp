/*
 * Runs a voice recording as phases (Idle, Starting, Recording, Stopping) over a recorder made from
 * injected Sources. Starting asks for permission, builds a path in the temporary directory and
 * starts the recorder. A release during Starting is noted in _releasedWhileStarting and undone
 * once the start returns. Stopping emits recordingComplete with the file, or asks for a snack bar
 * on failure. The destructor hands a busy recorder to a detached task that stops it and deletes
 * the file.
 */
#include "screens/chat/compose/voice_recorder_state.h"

#include "main/app_context.h"
#include "nelvik/core/clock.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/guard.h"
#include "nelvik/plugins/platform_directories.h"
#include "screens/chat/chat_screen_logging.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

namespace nelvik::app {

namespace {

// Runs after the state is gone: the requests already given to the recorder finish (a start
// under way included), then this stop closes the input. What it recorded is not wanted.
Task<void> releaseRecorder(std::unique_ptr<plugins::AudioRecorder> recorder)
{
    try {
        // stop() yields an optional path; the file is removed because a released recording is
        // never delivered.
        if (const auto path = co_await recorder->stop())
            QFile::remove(*path);
    } catch (const std::exception& e) {
        qCDebug(lcChatScreen) << "recorder released with an error:" << errorText(e);
    }
}

} // namespace

VoiceRecorderState::Sources VoiceRecorderState::fromPlatform()
{
    Sources sources;
    // Null when no factory service is registered; _startRecording then fails with a message.
    sources.makeRecorder = []() -> std::unique_ptr<plugins::AudioRecorder> {
        auto* factory = AppContext::service<plugins::AudioRecorderFactory>();
        return factory ? factory->create(nullptr) : nullptr;
    };
    sources.temporaryDirectory = [] {
        auto* directories = AppContext::service<plugins::PlatformDirectories>();
        if (!directories)
            throw Error(QStringLiteral("Временная папка недоступна"));
        return directories->temporaryDirectory();
    };
    return sources;
}

VoiceRecorderState::VoiceRecorderState(Sources sources, QObject* parent)
    : QObject(parent), _sources(std::move(sources)), _recorder(_sources.makeRecorder())
{
}

VoiceRecorderState::~VoiceRecorderState()
{
    // Only a recorder that is busy or between phases needs the asynchronous stop; an idle one is
    // destroyed with the state.
    if (_recorder && (_phase != Phase::Idle || _recorder->isRecording()))
        releaseRecorder(std::move(_recorder)).detach();
}

QString VoiceRecorderState::recordingPath(const QString& directory, qint64 epochMillis)
{
    // Example: directory /tmp and 12345 give /tmp/voice_message_12345.m4a.
    return directory + QStringLiteral("/voice_message_") + QString::number(epochMillis) + QStringLiteral(".m4a");
}

void VoiceRecorderState::setPhase(Phase phase)
{
    // Setting the same phase again emits nothing.
    if (_phase == phase)
        return;
    _phase = phase;
    emit changed();
}

void VoiceRecorderState::onLongPressStart()
{
    _startRecording().detach();
}

void VoiceRecorderState::onLongPressEnd()
{
    _stopRecording().detach();
}

void VoiceRecorderState::onLongPressCancel()
{
    // Idle and Stopping need nothing; Starting goes through _stopRecording so the release is
    // noted.
    if (_phase == Phase::Recording || _phase == Phase::Starting)
        _stopRecording().detach();
}

void VoiceRecorderState::startHandsFree()
{
    // Only from Idle, so the hands-free flag is never set during a recording already under way.
    if (_phase != Phase::Idle)
        return;
    _handsFree = true;
    _startRecording().detach();
}

Task<void> VoiceRecorderState::_startRecording()
{
    // A start requested while another phase runs is ignored.
    if (_phase != Phase::Idle)
        co_return;
    Guard guard(this);
    _releasedWhileStarting = false;
    setPhase(Phase::Starting);
    try {
        if (!_recorder)
            throw Error(QStringLiteral("Запись звука недоступна"));
        const bool allowed = co_await _recorder->hasPermission();
        if (!guard)
            co_return;
        if (!allowed) {
            _handsFree = false;
            setPhase(Phase::Idle);
            emit snackBarRequested(QStringLiteral("Нет разрешения на запись микрофона"));
            co_return;
        }
        // Microseconds divided by 1000 give the milliseconds used in the file name.
        const QString path = recordingPath(_sources.temporaryDirectory(), Clock::instance().nowMicrosSinceEpoch() / 1000);
        // A named value: GCC 12 destroys a braced temporary inside a co_await twice.
        plugins::RecordConfig config;
        co_await _recorder->start(std::move(config), path);
        // Gone meanwhile: the destructor has already queued the stop that releases the input.
        if (!guard)
            co_return;
    } catch (const std::exception& e) {
        if (!guard)
            co_return;
        _handsFree = false;
        setPhase(Phase::Idle);
        emit snackBarRequested(QStringLiteral("Ошибка записи: ") + errorText(e));
        co_return;
    }
    if (!_releasedWhileStarting) {
        setPhase(Phase::Recording);
        co_return;
    }
    // Let go before the recording showed: nothing was meant to be recorded.
    qCDebug(lcChatScreen) << "🎤 released before the recording started; dropped";
    _handsFree = false;
    // Stopping during the discard keeps new presses out, since _startRecording accepts only Idle.
    setPhase(Phase::Stopping);
    try {
        const auto path = co_await _recorder->stop();
        if (path)
            QFile::remove(*path);
    } catch (const std::exception& e) {
        qCDebug(lcChatScreen) << "🎤 dropped recording did not stop cleanly:" << errorText(e);
    }
    // Without the guard the object is gone, so no phase is set.
    if (guard)
        setPhase(Phase::Idle);
}

Task<void> VoiceRecorderState::_stopRecording()
{
    if (_phase == Phase::Starting) {
        // The start coroutine checks this flag when it resumes and stops the recorder itself.
        _releasedWhileStarting = true;
        co_return;
    }
    if (_phase != Phase::Recording)
        co_return;
    Guard guard(this);
    _handsFree = false;
    setPhase(Phase::Stopping);
    try {
        const auto path = co_await _recorder->stop();
        if (!guard)
            co_return;
        setPhase(Phase::Idle);
        // The path is delivered only if the file exists; otherwise the recording ends without a
        // signal.
        if (path && QFileInfo(*path).isFile())
            emit recordingComplete(*path);
    } catch (const std::exception& e) {
        if (!guard)
            co_return;
        setPhase(Phase::Idle);
        emit snackBarRequested(QStringLiteral("Ошибка остановки записи: ") + errorText(e));
    }
}

} // namespace nelvik::app
