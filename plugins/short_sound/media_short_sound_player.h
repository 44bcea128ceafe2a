#pragma once
// ShortSoundPlayer on QMediaPlayer (QSoundEffect plays only WAV, the assets are MP3).
// Each sound gets its own player that deletes itself when the sound ends.

#include "nelvik/plugins/short_sound_player.h"

#include <QObject>

namespace nelvik::plugins {

class MediaShortSoundPlayer final : public ShortSoundPlayer {
public:
    // `timeoutMs` bounds the wait for a file to load.
    explicit MediaShortSoundPlayer(int timeoutMs = 10000);
    ~MediaShortSoundPlayer() override;

    Task<void> play(QString filePath) override;
    Task<std::optional<std::chrono::milliseconds>> duration(QString filePath) override;

private:
    int _timeoutMs;
    QObject _sounds; // parent of the players still sounding
};

} // namespace nelvik::plugins
