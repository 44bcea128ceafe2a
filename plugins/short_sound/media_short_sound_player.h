#pragma once
// ShortSoundPlayer on QMediaPlayer (QSoundEffect plays only WAV, the assets are MP3).
//
// Each file keeps its player once loaded, and a sound played again starts it anew. Loading is
// what can hang: Qt Multimedia's GStreamer back end (6.4) seeks a new pipeline on the calling
// thread right after starting it, and when the file's stream is found in between, the streaming
// thread adds the audio output under the seek's locks and both wait for good. Loading each file
// once, rather than for every sound, makes that rare event rarer by as many times as the sound
// is played.

#include "nelvik/plugins/short_sound_player.h"

#include <QHash>
#include <QObject>
#include <QPointer>

class QMediaPlayer;

namespace nelvik::plugins {

class MediaShortSoundPlayer final : public ShortSoundPlayer {
public:
    // `timeoutMs` bounds the wait for a file to load.
    explicit MediaShortSoundPlayer(int timeoutMs = 10000);
    ~MediaShortSoundPlayer() override;

    Task<void> play(QString filePath) override;
    Task<std::optional<std::chrono::milliseconds>> duration(QString filePath) override;

private:
    // The file's kept player, made and loading when there is none.
    QMediaPlayer* playerFor(const QString& absolutePath);
    void forget(QMediaPlayer* player);

    int _timeoutMs;
    QObject _sounds; // parent of the players
    QHash<QString, QPointer<QMediaPlayer>> _players; // by absolute path
};

} // namespace nelvik::plugins
