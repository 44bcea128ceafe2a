#pragma once
// The state of the voice playback bar: one media player for the recording shown, the last
// position and length it reported, the play/pause flag and an error. The widget draws it;
// tests drive it without pixels. Releasing the state releases the player, which ends its
// notifications. Another recording replaces the player, so a late notice of the old one
// changes nothing.

// A Qt header first: moc cannot parse the coroutine headers that task.h opens with.
#include <QObject>

#include "nelvik/core/guard.h"
#include "nelvik/core/task.h"
#include "nelvik/plugins/media_player.h"

#include <QPointer>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>

class QWidget;

namespace nelvik::app {

class AudioPlayerState : public QObject {
    Q_OBJECT
public:
    // `toastContext` is the widget over which the error notices show; the state is inert once
    // it is gone.
    AudioPlayerState(QUrl url, plugins::MediaPlayerFactory* factory, QWidget* toastContext,
                     QObject* parent = nullptr);
    ~AudioPlayerState() override;

    // Opens the recording (playback starts once it is open); called when the bar first shows.
    void start();
    // Plays another recording from its start. The same URL again is a tap on the bar's own
    // button: it plays (from the start once the end was reached) or pauses.
    void setUrl(const QUrl& url);
    // Flips the button at once, then tells the player to play or pause.
    Task<void> playPause();
    // The slider was dragged to `valueMs` (truncated to whole milliseconds).
    void seekTo(double valueMs);
    // The close control: stops the player unless the bar shows an error, then closeRequested().
    void close();

    // "0:00", "0:05", "1:05", "10:03".
    static QString format(qint64 ms);
    int sliderMaximum() const;
    int sliderValue() const;
    QString positionText() const { return format(_position); }
    QString durationText() const { return _isLoaded ? format(_duration) : QStringLiteral("0:00"); }

    QUrl url() const { return _url; }
    qint64 position() const { return _position; }
    qint64 duration() const { return _duration; }
    bool isPlaying() const { return _isPlaying; }
    bool isLoaded() const { return _isLoaded; }
    const QString& error() const { return _error; }
    bool hasError() const { return !_error.isEmpty(); }
    plugins::MediaPlayer* player() const { return _player.get(); }

signals:
    void changed();
    void closeRequested();

private:
    Task<void> initPlayer(std::uint64_t generation);
    void makePlayer();
    bool shown() const { return Guard::isShown(_context); }

    QUrl _url;
    plugins::MediaPlayerFactory* _factory;
    QPointer<QWidget> _context;
    std::unique_ptr<plugins::MediaPlayer> _player;
    std::uint64_t _generation = 0;
    qint64 _position = 0;
    qint64 _duration = 0;
    bool _isPlaying = false;
    bool _isLoaded = false;
    QString _error;
};

} // namespace nelvik::app
