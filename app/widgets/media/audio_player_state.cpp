/*
 * Drives one media player for the voice bar. makePlayer builds a fresh player and wires its
 * notifications into the cached position, duration, playing flag and error. start() then opens the
 * URL in a detached initPlayer task. A generation counter, raised for every new player, lets
 * initPlayer drop the outcome of a player that was replaced since, and the notification handlers
 * check shown() before changing anything. The slider and time helpers turn the cached milliseconds
 * into values the widget can display.
 */
#include "widgets/media/audio_player_state.h"

#include "nelvik/core/errors.h"
#include "widgets/toast/toast.h"

#include <QLoggingCategory>
#include <QWidget>

#include <algorithm>
#include <climits>

Q_LOGGING_CATEGORY(lcVoiceBar, "nelvik.app.voicebar", QtWarningMsg)

namespace nelvik::app {

AudioPlayerState::AudioPlayerState(QUrl url, plugins::MediaPlayerFactory* factory, QWidget* toastContext,
                                   QObject* parent)
    : QObject(parent), _url(std::move(url)), _factory(factory), _context(toastContext)
{
}

AudioPlayerState::~AudioPlayerState() = default;

void AudioPlayerState::makePlayer()
{
    // The counter is raised before the old player goes, so a pending initPlayer of the old player
    // sees a different generation.
    ++_generation;
    _player.reset(); // its notifications end with it
    _position = 0;
    _duration = 0;
    _isPlaying = false;
    _isLoaded = false;
    _error.clear();
    // Without a factory no player exists; start() reports that as an error.
    if (!_factory)
        return;
    _player = _factory->create();
    plugins::MediaPlayer* p = _player.get();
    connect(p, &plugins::MediaPlayer::positionChanged, this, [this](qint64 ms) {
        if (!shown())
            return;
        _position = ms;
        emit changed();
    });
    connect(p, &plugins::MediaPlayer::durationChanged, this, [this](qint64 ms) {
        if (!shown())
            return;
        _duration = ms;
        _isLoaded = true;
        emit changed();
    });
    connect(p, &plugins::MediaPlayer::completed, this, [this] {
        if (!shown())
            return;
        _isPlaying = false;
        emit changed();
        // The player is rewound after the end so the next play starts from 0.
        _player->seek(0).detach();
    });
    connect(p, &plugins::MediaPlayer::playingChanged, this, [this](bool playing) {
        if (!shown())
            return;
        _isPlaying = playing;
        emit changed();
    });
    connect(p, &plugins::MediaPlayer::errorOccurred, this, [this](const QString& text) {
        // Logged even when the bar is not shown; only the state change and the toast are skipped.
        qCDebug(lcVoiceBar).noquote() << "playback error:" << text;
        if (!shown())
            return;
        _error = text;
        emit changed();
        Toast::error(_context, QStringLiteral("Ошибка воспроизведения: ") + text);
    });
}

void AudioPlayerState::start()
{
    makePlayer();
    // The reset values are announced before the open begins, so the bar shows zeros while loading.
    emit changed();
    if (!_player) {
        _error = QStringLiteral("Проигрыватель недоступен");
        emit changed();
        return;
    }
    initPlayer(_generation).detach();
}

void AudioPlayerState::setUrl(const QUrl& url)
{
    if (url == _url) {
        // Before the bar has opened it, or while it shows an error, there is nothing to play.
        if (_generation > 0 && _player && !hasError())
            playPause().detach();
        return;
    }
    _url = url;
    // Before the bar is first shown the new URL is simply the one it will open.
    if (_generation > 0)
        start();
}

Task<void> AudioPlayerState::initPlayer(std::uint64_t generation)
{
    // A QPointer is used because the state may be destroyed while open() is awaited; after the
    // await, members are reached only through self.
    QPointer<AudioPlayerState> self(this);
    QString failure;
    try {
        co_await _player->open(_url);
    } catch (...) {
        // The error text is kept instead of rethrown, so the checks below decide whether anyone
        // hears of it; an empty text means the open succeeded.
        failure = errorText(std::current_exception());
    }
    // A replaced or released player's end is no news for this bar.
    if (!self || self->_generation != generation || failure.isEmpty() || !self->shown())
        co_return;
    // An error shown through its text shows its text form ("Exception: ...").
    self->_error = failure;
    emit self->changed();
    Toast::error(self->_context, QStringLiteral("Не удалось загрузить голосовое: ") + failure);
}

Task<void> AudioPlayerState::playPause()
{
    // The flag flips before the player answers, even when there is no player; playingChanged later
    // sets the player's real state.
    _isPlaying = !_isPlaying;
    emit changed();
    if (!_player)
        co_return;
    if (_isPlaying)
        co_await _player->play();
    else
        co_await _player->pause();
}

void AudioPlayerState::seekTo(double valueMs)
{
    if (_player)
        _player->seek(qint64(valueMs)).detach();
}

void AudioPlayerState::close()
{
    if (_error.isEmpty() && _player)
        _player->stop().detach();
    emit closeRequested();
}

QString AudioPlayerState::format(qint64 ms)
{
    // Negative times show as 0:00, seconds are always two digits, and minutes have no upper bound,
    // so 3600000 ms reads 60:00.
    const qint64 seconds = std::max<qint64>(0, ms / 1000);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

int AudioPlayerState::sliderMaximum() const
{
    // Before a length is known the maximum is 1, so the slider keeps a non-empty range; longer
    // lengths are capped at INT_MAX because QSlider takes int.
    return _duration > 0 ? int(std::min<qint64>(_duration, INT_MAX)) : 1;
}

int AudioPlayerState::sliderValue() const
{
    if (_duration < 1)
        return 0;
    // The position is clamped into the slider's range in case it is reported past the length; with
    // no length yet the value stays 0.
    return int(std::clamp<qint64>(_position, 0, std::min<qint64>(_duration, INT_MAX)));
}

} // namespace nelvik::app
