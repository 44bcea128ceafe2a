/*
 * Decodes a whole MP3 file in memory into signed 16-bit PCM with libmpg123 and returns it with a
 * matching QAudioFormat. The file is read at once and fed to the decoder in one piece. Samples are
 * then pulled in chunks until the decoder needs more input or is done. Any failure throws an Error
 * through unreadable.
 */
#include "mp3_pcm.h"

#include "nelvik/core/errors.h"

#include <QFile>

#include <mpg123.h>

#include <memory>

namespace nelvik::plugins {

namespace {

// A sound file is read whole; nothing the app plays comes near this.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

[[noreturn]] void unreadable(const QString& why)
{
    throw Error(QStringLiteral("Не удалось прочитать звуковой файл: ") + why);
}

struct HandleDeleter {
    void operator()(mpg123_handle* h) const
    {
        mpg123_close(h);
        mpg123_delete(h);
    }
};

} // namespace

Mp3Pcm decodeMp3(const QString& filePath, int maxSeconds)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        unreadable(file.errorString());
    if (file.size() > kMaxFileBytes)
        unreadable(QStringLiteral("файл слишком большой"));
    const QByteArray input = file.readAll();

    int status = MPG123_OK;
    // The deleter closes and deletes the handle on every exit, including each throw below.
    std::unique_ptr<mpg123_handle, HandleDeleter> handle(mpg123_new(nullptr, &status));
    if (!handle)
        unreadable(QString::fromUtf8(mpg123_plain_strerror(status)));
    mpg123_handle* h = handle.get();
    // The quiet flag keeps the library from printing its own messages; errors are read through
    // mpg123_strerror instead.
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Any rate and channel count the stream has, always as signed 16-bit samples.
    mpg123_format_none(h);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    // The whole file is fed in one call, so a later NEED_MORE means the input is used up.
    if (mpg123_open_feed(h) != MPG123_OK
        || mpg123_feed(h, reinterpret_cast<const unsigned char*>(input.constData()), size_t(input.size())) != MPG123_OK)
        unreadable(QString::fromUtf8(mpg123_strerror(h)));

    Mp3Pcm pcm;
    long rate = 0;
    int channels = 0;
    qint64 maxBytes = 0;
    unsigned char chunk[16384];
    for (;;) {
        size_t done = 0;
        status = mpg123_read(h, chunk, sizeof chunk, &done);
        if (status == MPG123_NEW_FORMAT) {
            int encoding = 0;
            long newRate = 0;
            int newChannels = 0;
            mpg123_getformat(h, &newRate, &newChannels, &encoding);
            // A stream that changes its format midway is not one of ours.
            if (rate != 0 && (newRate != rate || newChannels != channels))
                unreadable(QStringLiteral("формат меняется посреди файла"));
            rate = newRate;
            channels = newChannels;
            // The length cap in bytes. For example, 30 seconds at 44100 Hz in stereo gives 30 *
            // 44100 * 2 * 2 = 5,292,000 bytes.
            maxBytes = qint64(maxSeconds) * rate * channels * 2;
        }
        if (done > 0) {
            // Checked before appending, so the samples never grow past the cap.
            if (pcm.samples.size() + qint64(done) > maxBytes)
                unreadable(QStringLiteral("звук слишком длинный"));
            pcm.samples.append(reinterpret_cast<const char*>(chunk), qsizetype(done));
        }
        if (status == MPG123_NEED_MORE || status == MPG123_DONE)
            break;
        if (status != MPG123_OK && status != MPG123_NEW_FORMAT)
            unreadable(QString::fromUtf8(mpg123_strerror(h)));
    }
    // A file that yields no format or no samples is refused as holding no MPEG sound.
    if (rate <= 0 || channels <= 0 || pcm.samples.isEmpty())
        unreadable(QStringLiteral("в нём нет звука MPEG"));
    pcm.format.setSampleRate(int(rate));
    pcm.format.setChannelCount(channels);
    pcm.format.setSampleFormat(QAudioFormat::Int16);
    return pcm;
}

} // namespace nelvik::plugins
