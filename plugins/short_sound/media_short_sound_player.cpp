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
    internal::endProcessBeforeMediaTeardown();
}

MediaShortSoundPlayer::~MediaShortSoundPlayer() = default;

Task<void> MediaShortSoundPlayer::play(QString filePath)
{
    const QUrl source = checkedFile(filePath);
    QPointer<QMediaPlayer> player = new QMediaPlayer(&_sounds);
    player->setAudioOutput(new QAudioOutput(player));

    internal::Completion<bool> loaded;
    watchLoad(player, loaded);
    // The player goes when the sound ends or fails, whoever still waits.
    QObject::connect(player, &QMediaPlayer::mediaStatusChanged, player, [p = player.data()](QMediaPlayer::MediaStatus s) {
        if (s == QMediaPlayer::EndOfMedia || s == QMediaPlayer::InvalidMedia)
            p->deleteLater();
    });
    QObject::connect(player, &QMediaPlayer::errorOccurred, player, [p = player.data()] { p->deleteLater(); });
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
    if (failure || !player) {
        if (player)
            player->deleteLater();
        if (failure)
            std::rethrow_exception(failure);
        throw Error(QStringLiteral("Звук прерван"));
    }
    // Played only once loaded: a file that is no audio fails above instead of "playing".
    player->play();
}

Task<std::optional<std::chrono::milliseconds>> MediaShortSoundPlayer::duration(QString filePath)
{
    const QUrl source = checkedFile(filePath);
    QPointer<QMediaPlayer> player = new QMediaPlayer(&_sounds);
    // Without an output the back end's pipeline fails to preroll; a muted one plays nothing.
    auto* output = new QAudioOutput(player);
    output->setVolume(0);
    player->setAudioOutput(output);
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
    if (player) {
        player->stop();
        player->deleteLater();
    }
    if (failure)
        std::rethrow_exception(failure);
    if (ms <= 0)
        co_return std::nullopt;
    co_return std::chrono::milliseconds(ms);
}

} // namespace nelvik::plugins
