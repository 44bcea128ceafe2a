#include "media_short_sound_player.h"

#include "nelvik/core/clock.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/logging.h"
#include "nelvik/plugins/internal/completion.h"
#include "nelvik/plugins/internal/media_backend.h"
#include "nelvik/plugins/internal/media_exit.h"
#include "mp3_pcm.h"

#include <QAudioOutput>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>

namespace nelvik::plugins {

namespace {

constexpr int kLengthWaitMs = 3000;
// Sounds kept at most, beyond those sounding: the app has two.
constexpr qsizetype kMaxKeptSounds = 8;
// The app's sounds last well under a second.
constexpr int kMaxSoundSeconds = 30;

// The absolute path of a sound file that exists and can be read.
QString checkedFile(const QString& filePath)
{
    const QFileInfo info(filePath);
    if (filePath.isEmpty() || !info.isFile())
        throw Error(QStringLiteral("Звуковой файл не найден: ") + (filePath.isEmpty() ? QStringLiteral("(пусто)") : info.fileName()));
    if (!info.isReadable())
        throw Error(QStringLiteral("Звуковой файл недоступен для чтения: ") + info.fileName());
    return info.absoluteFilePath();
}

bool isLoaded(QMediaPlayer::MediaStatus s)
{
    return s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::BufferedMedia || s == QMediaPlayer::EndOfMedia;
}

// A player with a muted output: without an output the back end's pipeline fails to preroll.
QMediaPlayer* makeMutedPlayer(QObject* parent)
{
    auto* player = new QMediaPlayer(parent);
    auto* output = new QAudioOutput(player);
    output->setVolume(0);
    player->setAudioOutput(output);
    return player;
}

// Deleted with its media let go first: deleting a player that still has its media makes the
// back end tear the pipeline down on a half-destroyed player.
void release(QMediaPlayer* player)
{
    if (!player)
        return;
    player->stop();
    player->setSource(QUrl());
    player->deleteLater();
}

// Returns once the player has loaded its media; throws when it fails or `timeoutMs` passes first.
Task<void> awaitLoad(QPointer<QMediaPlayer> player, int timeoutMs)
{
    if (isLoaded(player->mediaStatus()))
        co_return;
    internal::Completion<bool> done;
    const auto status = QObject::connect(player, &QMediaPlayer::mediaStatusChanged, player, [done](QMediaPlayer::MediaStatus s) mutable {
        if (isLoaded(s))
            done.settle(true);
        else if (s == QMediaPlayer::InvalidMedia)
            done.fail(QStringLiteral("Не удалось прочитать звуковой файл"));
    });
    const auto error = QObject::connect(player, &QMediaPlayer::errorOccurred, player, [done](QMediaPlayer::Error, const QString& text) mutable {
        done.fail(QStringLiteral("Не удалось прочитать звуковой файл: ") + text);
    });
    const auto gone = QObject::connect(player, &QObject::destroyed, [done]() mutable { done.fail(QStringLiteral("Звук прерван")); });
    const auto timer = Clock::instance().singleShot(timeoutMs, nullptr, [done]() mutable {
        done.fail(QStringLiteral("Звуковой файл не открылся вовремя"));
    });
    std::exception_ptr failure;
    try {
        co_await done;
    } catch (...) {
        failure = std::current_exception();
    }
    Clock::instance().cancel(timer);
    QObject::disconnect(gone);
    if (player) {
        QObject::disconnect(status);
        QObject::disconnect(error);
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

// A decoded sound and the output that plays it; the output gives its stream back to the sound
// server whenever the sound has played out.
struct MediaShortSoundPlayer::Sound {
    QBuffer samples;
    std::unique_ptr<QAudioSink> sink;

    ~Sound()
    {
        if (sink)
            sink->stop();
    }
};

MediaShortSoundPlayer::MediaShortSoundPlayer(int timeoutMs) : _timeoutMs(timeoutMs)
{
    internal::selectMediaBackend();
    internal::endProcessBeforeMediaTeardown();
}

MediaShortSoundPlayer::~MediaShortSoundPlayer()
{
    _sounds.clear();
    for (QMediaPlayer* player : _players.findChildren<QMediaPlayer*>(Qt::FindDirectChildrenOnly)) {
        player->stop();
        player->setSource(QUrl());
        delete player;
    }
}

MediaShortSoundPlayer::Sound& MediaShortSoundPlayer::soundFor(const QString& absolutePath)
{
    if (const auto kept = _sounds.value(absolutePath))
        return *kept;
    if (_sounds.size() >= kMaxKeptSounds) {
        for (auto it = _sounds.begin(); it != _sounds.end();) {
            if ((*it)->sink->state() != QAudio::ActiveState)
                it = _sounds.erase(it);
            else
                ++it;
        }
    }
    // Decoded before anything is kept: a file that is no sound is tried anew next time.
    Mp3Pcm pcm = decodeMp3(absolutePath, kMaxSoundSeconds);
    auto sound = std::make_shared<Sound>();
    sound->samples.setData(std::move(pcm.samples));
    sound->samples.open(QIODevice::ReadOnly);
    sound->sink = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), pcm.format);
    QAudioSink* sink = sound->sink.get();
    QObject::connect(sink, &QAudioSink::stateChanged, sink, [sink](QAudio::State state) {
        if (state == QAudio::IdleState)
            sink->stop();
    });
    _sounds.insert(absolutePath, sound);
    return *sound;
}

Task<void> MediaShortSoundPlayer::play(QString filePath)
{
    Sound& sound = soundFor(checkedFile(filePath));
    // A sound played again starts from its beginning, also while it still sounds.
    sound.sink->stop();
    sound.samples.seek(0);
    sound.sink->start(&sound.samples);
    if (sound.sink->error() != QAudio::NoError)
        throw Error(QStringLiteral("Звук не воспроизводится: нет связи со звуковым сервером"));
    co_return;
}

Task<std::optional<std::chrono::milliseconds>> MediaShortSoundPlayer::duration(QString filePath)
{
    const QString source = checkedFile(filePath);
    // A player of its own: the file is one the app has just written, so none is kept for it.
    QPointer<QMediaPlayer> player = makeMutedPlayer(&_players);
    player->setSource(QUrl::fromLocalFile(source));
    std::exception_ptr failure;
    try {
        co_await awaitLoad(player, _timeoutMs);
    } catch (...) {
        failure = std::current_exception();
    }
    // The length may arrive just after the load.
    if (!failure && player && player->duration() <= 0) {
        internal::Completion<bool> known;
        QObject::connect(player, &QMediaPlayer::durationChanged, player, [known](qint64 ms) mutable {
            if (ms > 0)
                known.settle(true);
        });
        const auto wait = Clock::instance().singleShot(kLengthWaitMs, nullptr, [known]() mutable { known.settle(false); });
        co_await known;
        Clock::instance().cancel(wait);
    }
    const qint64 ms = (!failure && player) ? player->duration() : 0;
    release(player);
    if (failure)
        std::rethrow_exception(failure);
    if (ms <= 0)
        co_return std::nullopt;
    co_return std::chrono::milliseconds(ms);
}

} // namespace nelvik::plugins
