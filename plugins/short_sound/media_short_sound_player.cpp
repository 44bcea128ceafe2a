#include "media_short_sound_player.h"

#include "nelvik/core/clock.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/logging.h"
#include "nelvik/plugins/internal/completion.h"
#include "nelvik/plugins/internal/media_backend.h"
#include "nelvik/plugins/internal/media_exit.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>

namespace nelvik::plugins {

namespace {

constexpr int kLengthWaitMs = 3000;
// Players kept at most, beyond those sounding: the app has two sounds.
constexpr qsizetype kMaxKeptPlayers = 8;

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

// A player with a muted or a sounding output.
QMediaPlayer* makePlayer(QObject* parent, bool muted)
{
    auto* player = new QMediaPlayer(parent);
    auto* output = new QAudioOutput(player);
    if (muted)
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

MediaShortSoundPlayer::MediaShortSoundPlayer(int timeoutMs) : _timeoutMs(timeoutMs)
{
    internal::selectMediaBackend();
    internal::endProcessBeforeMediaTeardown();
}

MediaShortSoundPlayer::~MediaShortSoundPlayer()
{
    for (QMediaPlayer* player : _sounds.findChildren<QMediaPlayer*>(Qt::FindDirectChildrenOnly)) {
        player->stop();
        player->setSource(QUrl());
        delete player;
    }
}

QMediaPlayer* MediaShortSoundPlayer::playerFor(const QString& absolutePath)
{
    if (QMediaPlayer* kept = _players.value(absolutePath))
        return kept;
    if (_players.size() >= kMaxKeptPlayers) {
        for (auto it = _players.begin(); it != _players.end();) {
            if (!*it || (*it)->playbackState() != QMediaPlayer::PlayingState) {
                release(*it);
                it = _players.erase(it);
            } else {
                ++it;
            }
        }
    }
    QMediaPlayer* player = makePlayer(&_sounds, false);
    _players.insert(absolutePath, player);
    // A file that fails later (gone, or no audio after all) is loaded anew at its next sound.
    QObject::connect(player, &QMediaPlayer::errorOccurred, player, [this, player] { forget(player); });
    QObject::connect(player, &QMediaPlayer::mediaStatusChanged, player, [this, player](QMediaPlayer::MediaStatus s) {
        if (s == QMediaPlayer::InvalidMedia)
            forget(player);
    });
    player->setSource(QUrl::fromLocalFile(absolutePath));
    return player;
}

// Released once the signal that called for it has been handled in full.
void MediaShortSoundPlayer::forget(QMediaPlayer* player)
{
    for (auto it = _players.begin(); it != _players.end(); ++it) {
        if (*it == player) {
            _players.erase(it);
            break;
        }
    }
    QMetaObject::invokeMethod(player, [player] { release(player); }, Qt::QueuedConnection);
}

Task<void> MediaShortSoundPlayer::play(QString filePath)
{
    const QString source = checkedFile(filePath);
    QPointer<QMediaPlayer> player = playerFor(source);
    co_await awaitLoad(player, _timeoutMs);
    if (!player)
        throw Error(QStringLiteral("Звук прерван"));
    // Played only once loaded: a file that is no audio fails above instead of "playing".
    // A sound played again starts from its beginning, also while it still sounds.
    player->setPosition(0);
    player->play();
}

Task<std::optional<std::chrono::milliseconds>> MediaShortSoundPlayer::duration(QString filePath)
{
    const QString source = checkedFile(filePath);
    // A player of its own: the file is one the app has just written, so none is kept for it.
    // Without an output the back end's pipeline fails to preroll; a muted one plays nothing.
    QPointer<QMediaPlayer> player = makePlayer(&_sounds, true);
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
