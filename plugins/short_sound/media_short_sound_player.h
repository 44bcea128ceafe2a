#pragma once
// ShortSoundPlayer on Qt Multimedia.
//
// A sound (an MP3 asset) is decoded once into PCM (mp3_pcm.h) and played by a QAudioSink of its
// own, straight to the sound server; a sound played again starts anew. QSoundEffect would do the
// same but reads only WAV, and a QMediaPlayer per sound brought up Qt Multimedia's GStreamer back
// end with its video and GL libraries: about 15 MB at the first message sound.
//
// The length of a file (a recording the app has just written, AAC) is asked of a QMediaPlayer.
// Loading is what can hang there: Qt Multimedia's GStreamer back end (6.4) seeks a new pipeline
// on the calling thread right after starting it, and when the file's stream is found in between,
// the streaming thread adds the audio output under the seek's locks and both wait for good; the
// time-out bounds that wait.

#include "nelvik/plugins/short_sound_player.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <memory>

class QAudioSink;
class QBuffer;

namespace nelvik::plugins {

class MediaShortSoundPlayer final : public ShortSoundPlayer {
public:
    // `timeoutMs` bounds the wait for a file to load.
    explicit MediaShortSoundPlayer(int timeoutMs = 10000);
    ~MediaShortSoundPlayer() override;

    Task<void> play(QString filePath) override;
    Task<std::optional<std::chrono::milliseconds>> duration(QString filePath) override;

private:
    struct Sound;
    // The file's kept sound, decoded when there is none.
    Sound& soundFor(const QString& absolutePath);

    int _timeoutMs;
    QObject _players; // parent of the players that tell lengths
    QHash<QString, std::shared_ptr<Sound>> _sounds; // by absolute path
};

} // namespace nelvik::plugins
