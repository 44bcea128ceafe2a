#pragma once
// MediaPlayer on QMediaPlayer with its own audio output.

#include "nelvik/plugins/media_player.h"

#include <QUrl>

class QAudioOutput;
class QMediaPlayer;

namespace nelvik::plugins {

class QtMediaPlayer final : public MediaPlayer {
    Q_OBJECT
public:
    explicit QtMediaPlayer(QObject* parent = nullptr);
    ~QtMediaPlayer() override;

    Task<void> open(QUrl url) override;
    Task<void> play() override;
    Task<void> pause() override;
    Task<void> stop() override;
    Task<void> seek(qint64 positionMs) override;

    bool isPlaying() const override;
    qint64 position() const override;
    qint64 duration() const override;

    // The media to open for `url`: http/https as given, a local file as a file URL.
    // Throws nelvik::Error for any other scheme and for a missing or unreadable file.
    static QUrl checkedSource(const QUrl& url);

private:
    void reportEnd();
    // Sets the source and waits until it can play (or, `untilSeekable`, until a seek takes);
    // throws nelvik::Error when it cannot be loaded.
    Task<void> load(QUrl source, bool untilSeekable);

    QMediaPlayer* _player;
    QAudioOutput* _output;
    QUrl _source;
    bool _opening = false;
    bool _endReported = false;
    // The last run reached the end: the next play loads the media anew.
    bool _ended = false;
    // Set while the media is loaded anew; its changes of position and length are not told.
    bool _reloading = false;
    // Stopped: the position reads as the start, and the next play starts from there.
    bool _rewind = false;
    // A seek asked before the media could seek (-1: none); made as soon as it can.
    qint64 _pendingSeek = -1;
};

} // namespace nelvik::plugins
