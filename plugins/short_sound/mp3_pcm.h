#pragma once
// An MPEG audio file decoded whole into 16-bit PCM by libmpg123. The app's sounds are short
// MP3s; decoding them here and handing the samples to a plain audio output keeps a sound from
// bringing up a media pipeline (GStreamer, its video and GL half) for a fraction of a second
// of audio.

#include <QAudioFormat>
#include <QByteArray>
#include <QString>

namespace nelvik::plugins {

struct Mp3Pcm {
    QAudioFormat format;
    QByteArray samples;
};

// Throws nelvik::Error ("Не удалось прочитать звуковой файл: …") when the file cannot be read,
// holds no MPEG audio, or would decode to more than `maxSeconds` of sound.
Mp3Pcm decodeMp3(const QString& filePath, int maxSeconds);

} // namespace nelvik::plugins
