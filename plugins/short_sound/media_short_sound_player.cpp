#include "media_short_sound_player.h"

#include "nelvik/core/clock.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/logging.h"
#include "nelvik/plugins/internal/completion.h"
#include "nelvik/plugins/internal/media_backend.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>

namespace nelvik::plugins {

namespace {

QUrl checkedFile(const QString& filePath)
{
    const QFileInfo info(filePath);
    if (filePath.isEmpty() || !info.isFile())
        throw Error(QStringLiteral("Звуковой файл не найден: ") + (filePath.isEmpty() ? QStringLiteral("(пусто)") : info.fileName()));
    if (!info.isReadable())
        throw Error(QStringLiteral("Звуковой файл недоступен для чтения: ") + info.fileName());
    return QUrl::fromLocalFile(info.absoluteFilePath());
}

// Settles `done` once the player has loaded its media, or fails it.
void watchLoad(QMediaPlayer* player, internal::Completion<bool> done)
{
    QObject::connect(player, &QMediaPlayer::mediaStatusChanged, player, [done](QMediaPlayer::MediaStatus s) mutable {
        if (s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::BufferedMedia)
            done.settle(true);
        else if (s == QMediaPlayer::InvalidMedia)
            done.fail(QStringLiteral("Не удалось прочитать звуковой файл"));
    });
    QObject::connect(player, &QMediaPlayer::errorOccurred, player, [done](QMediaPlayer::Error, const QString& text) mutable {
        done.fail(QStringLiteral("Не удалось прочитать звуковой файл: ") + text);
    });
}

} // namespace

MediaShortSoundPlayer::MediaShortSoundPlayer(int timeoutMs) : _timeoutMs(timeoutMs)
{
    internal::selectMediaBackend();
}

MediaShortSoundPlayer::~MediaShortSoundPlayer() = default;

Task<void> MediaShortSoundPlayer::play(QString filePath)
{
    const QUrl source = checkedFile(filePath);
    QPointer<QMediaPlayer> player = new QMediaPlayer(&_sounds);
    player->setAudioOutput(new QAudioOutput(player));

    internal::Completion<bool> started;
    watchLoad(player, started);
    QObject::connect(player, &QMediaPlayer::playbackStateChanged, player, [started](QMediaPlayer::PlaybackState s) mutable {
        if (s == QMediaPlayer::PlayingState)
            started.settle(true);
    });
    // The player goes when the sound ends or fails, whoever still waits.
    QObject::connect(player, &QMediaPlayer::mediaStatusChanged, player, [p = player.data()](QMediaPlayer::MediaStatus s) {
        if (s == QMediaPlayer::EndOfMedia || s == QMediaPlayer::InvalidMedia)
            p->deleteLater();
    });
    QObject::connect(player, &QMediaPlayer::errorOccurred, player, [p = player.data()] { p->deleteLater(); });
    const auto timer = Clock::instance().singleShot(_timeoutMs, nullptr, [started]() mutable {
        started.fail(QStringLiteral("Звук не начал играть вовремя"));
    });

    player->setSource(source);
    player->play();
    std::exception_ptr failure;
    try {
        co_await started;
    } catch (...) {
        failure = std::current_exception();
    }
    Clock::instance().cancel(timer);
    if (failure) {
        if (player)
            player->deleteLater();
        std::rethrow_exception(failure);
    }
}

Task<std::optional<std::chrono::milliseconds>> MediaShortSoundPlayer::duration(QString filePath)
{
    const QUrl source = checkedFile(filePath);
    QPointer<QMediaPlayer> player = new QMediaPlayer(&_sounds);
    internal::Completion<bool> loaded;
    watchLoad(player, loaded);
    const auto timer = Clock::instance().singleShot(_timeoutMs, nullptr, [loaded]() mutable {
        loaded.fail(QStringLiteral("Звуковой файл не открылся вовремя"));
    });
    player->setSource(source);
    std::exception_ptr failure;
    try {
        co_await loaded;
    } catch (...) {
        failure = std::current_exception();
    }
    Clock::instance().cancel(timer);
    const qint64 ms = (!failure && player) ? player->duration() : 0;
    if (player)
        player->deleteLater();
    if (failure)
        std::rethrow_exception(failure);
    if (ms <= 0)
        co_return std::nullopt;
    co_return std::chrono::milliseconds(ms);
}

} // namespace nelvik::plugins
