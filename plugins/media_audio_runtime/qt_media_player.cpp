#include "qt_media_player.h"

#include "nelvik/core/errors.h"
#include "nelvik/core/logging.h"
#include "nelvik/plugins/internal/completion.h"
#include "nelvik/plugins/internal/media_exit.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QPointer>

#include <utility>

namespace nelvik::plugins {

QUrl QtMediaPlayer::checkedSource(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        if (!url.isValid() || url.host().isEmpty())
            throw Error(QStringLiteral("Неверная ссылка на запись"));
        return url;
    }
    if (!url.isLocalFile() && !(scheme.isEmpty() && url.path().startsWith(QLatin1Char('/'))))
        throw Error(QStringLiteral("Неподдерживаемая ссылка на запись: ") + (scheme.isEmpty() ? url.toString() : scheme));
    const QFileInfo info(url.isLocalFile() ? url.toLocalFile() : url.path());
    if (!info.exists() || !info.isFile())
        throw Error(QStringLiteral("Файл записи не найден: ") + info.fileName());
    if (!info.isReadable())
        throw Error(QStringLiteral("Файл записи недоступен для чтения: ") + info.fileName());
    return QUrl::fromLocalFile(info.absoluteFilePath());
}

QtMediaPlayer::QtMediaPlayer(QObject* parent)
    : MediaPlayer(parent), _player(new QMediaPlayer(this)), _output(new QAudioOutput(this))
{
    internal::endProcessBeforeMediaTeardown();
    _player->setAudioOutput(_output);
    connect(_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        if (state == QMediaPlayer::PlayingState)
            _endReported = false;
        emit playingChanged(state == QMediaPlayer::PlayingState);
        reportEnd();
    });
    // A reload after the end is no news: the position and the length come back as they were.
    // While a seek waits for the media, the position reads as where it was put.
    connect(_player, &QMediaPlayer::positionChanged, this, [this](qint64 ms) {
        if (!_reloading && !_rewind && _pendingSeek < 0)
            emit positionChanged(ms);
    });
    connect(_player, &QMediaPlayer::seekableChanged, this, [this](bool seekable) {
        // A reload makes its own seek once loaded (play()).
        if (seekable && _pendingSeek >= 0 && !_reloading)
            _player->setPosition(std::exchange(_pendingSeek, -1));
    });
    // Media that has loaded and cannot seek at all drops the kept seek (queued: the back end
    // tells "loaded" once the pipeline is ready, and "seekable" just after).
    connect(
        _player, &QMediaPlayer::mediaStatusChanged, this,
        [this](QMediaPlayer::MediaStatus status) {
            if (status != QMediaPlayer::LoadedMedia || _pendingSeek < 0 || _reloading || _player->isSeekable())
                return;
            _pendingSeek = -1;
            emit positionChanged(_player->position());
        },
        Qt::QueuedConnection);
    connect(_player, &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
        if (!_reloading)
            emit durationChanged(ms);
    });
    connect(_player, &QMediaPlayer::mediaStatusChanged, this, &QtMediaPlayer::reportEnd);
    connect(_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& text) {
        // While opening, the error is the open's own failure and reaches its caller instead.
        if (_opening)
            return;
        qCDebug(lcPlugins) << "media player: error:" << text;
        emit errorOccurred(text.isEmpty() ? QStringLiteral("Ошибка воспроизведения") : text);
    });
}

// A play after the end leaves the status at end-of-media, so its change alone would report only
// the first end: each run that reaches the end (stopped there) is reported once.
void QtMediaPlayer::reportEnd()
{
    if (_endReported || _player->mediaStatus() != QMediaPlayer::EndOfMedia
        || _player->playbackState() == QMediaPlayer::PlayingState)
        return;
    _endReported = true;
    _ended = true;
    emit completed();
}

QtMediaPlayer::~QtMediaPlayer()
{
    // Quietly: a player going away reports nothing more.
    disconnect(_player, nullptr, this, nullptr);
}

Task<void> QtMediaPlayer::open(QUrl url)
{
    const QUrl source = checkedSource(url);
    _source = source;
    _ended = false;
    _rewind = false;
    _pendingSeek = -1;
    co_await load(source, false);
    _player->play();
}

Task<void> QtMediaPlayer::load(QUrl source, bool untilSeekable)
{
    internal::Completion<bool> loaded;
    // Playing may begin while a stream still buffers; a seek only takes once the media has
    // been loaded (before, the back end drops it and plays from the start). A stream can be
    // buffered in full before that.
    auto check = [this, loaded, untilSeekable]() mutable {
        const QMediaPlayer::MediaStatus s = _player->mediaStatus();
        const bool ready = untilSeekable
            ? s == QMediaPlayer::LoadedMedia || (s == QMediaPlayer::BufferedMedia && _player->isSeekable())
            : s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::BufferedMedia || s == QMediaPlayer::BufferingMedia;
        if (s == QMediaPlayer::InvalidMedia)
            loaded.fail(QStringLiteral("Не удалось открыть запись"));
        else if (ready)
            loaded.settle(true);
    };
    auto status = connect(_player, &QMediaPlayer::mediaStatusChanged, this, check);
    auto seekable = connect(_player, &QMediaPlayer::seekableChanged, this, check);
    auto error = connect(_player, &QMediaPlayer::errorOccurred, this, [loaded](QMediaPlayer::Error, const QString& text) mutable {
        loaded.fail(text.isEmpty() ? QStringLiteral("Не удалось открыть запись") : text);
    });
    auto alive = std::make_shared<bool>(true);
    auto gone = connect(this, &QObject::destroyed, [loaded, alive]() mutable {
        *alive = false;
        loaded.fail(QStringLiteral("Плеер закрыт"));
    });
    _opening = true;
    _player->setSource(source);
    std::exception_ptr failure;
    try {
        co_await loaded;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive)
        std::rethrow_exception(failure); // the player is gone: touch nothing of it
    disconnect(status);
    disconnect(seekable);
    disconnect(error);
    disconnect(gone);
    if (failure) {
        // The back end may still report the same failure later; it has reached the caller
        // already, so errors stay quiet until the next open.
        _player->stop();
        std::rethrow_exception(failure);
    }
    _opening = false;
}

// A pipeline that has played to its end and is then sought and played again now and then
// stalls a little before the end, playing on without a sound and never ending. A run after
// the end therefore starts on the media loaded anew, from where a seek put it (else from
// the start, as a play at the end does).
Task<void> QtMediaPlayer::play()
{
    const bool rewind = std::exchange(_rewind, false);
    if (_ended) {
        _ended = false;
        const qint64 from = rewind || _player->mediaStatus() == QMediaPlayer::EndOfMedia ? 0 : _player->position();
        QPointer<QtMediaPlayer> self(this);
        QString failure;
        _reloading = true;
        _player->setSource(QUrl());
        try {
            co_await load(_source, true);
        } catch (const std::exception& e) {
            failure = errorText(e);
        }
        if (!self)
            co_return;
        _reloading = false;
        if (!failure.isEmpty()) {
            emit errorOccurred(failure);
            co_return;
        }
        _player->setPosition(_pendingSeek >= 0 ? std::exchange(_pendingSeek, -1) : from);
    } else if (rewind) {
        _player->setPosition(0);
    }
    _player->play();
}

Task<void> QtMediaPlayer::pause()
{
    _player->pause();
    co_return;
}

// Stopping pauses and goes back to the start only at the next play. Qt's stop seeks to the start
// at once, and a stream over HTTP then sends a new request; a player torn down while that
// request is under way can crash in the HTTP source's library, and a bar is closed (stopped,
// then deleted) in just that way.
Task<void> QtMediaPlayer::stop()
{
    // Not a pause at the end either: that, too, seeks to the start.
    if (_player->playbackState() == QMediaPlayer::PlayingState)
        _player->pause();
    _pendingSeek = -1;
    if (!std::exchange(_rewind, true) && _player->position() != 0)
        emit positionChanged(0);
    co_return;
}

// Until the media has loaded far enough to seek (over HTTP that can be after playing has been
// asked and paused again), the back end waits for it a second at most and then drops the seek:
// it is kept and made once the media says it can seek.
Task<void> QtMediaPlayer::seek(qint64 positionMs)
{
    _rewind = false;
    const qint64 to = qMax<qint64>(0, positionMs);
    if (_player->isSeekable() && !_reloading) {
        _pendingSeek = -1;
        _player->setPosition(to);
    } else {
        _pendingSeek = to;
        emit positionChanged(to);
    }
    co_return;
}

bool QtMediaPlayer::isPlaying() const
{
    return _player->playbackState() == QMediaPlayer::PlayingState;
}

qint64 QtMediaPlayer::position() const
{
    if (_rewind)
        return 0;
    return _pendingSeek >= 0 ? _pendingSeek : _player->position();
}

qint64 QtMediaPlayer::duration() const
{
    return _player->duration();
}

} // namespace nelvik::plugins
