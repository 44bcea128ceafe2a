#pragma once
// A media player for voice messages. One player per playback bar, made by MediaPlayerFactory.
// Only http and https URLs and local files are opened. All signals arrive on the UI thread.

#ifndef Q_MOC_RUN // moc cannot parse the coroutine headers
#include "nelvik/core/task.h"
#endif

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

namespace nelvik::plugins {

class MediaPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MediaPlayer() override = default;

    // Opens the media and starts playing it. Throws nelvik::Error for a URL of another scheme,
    // a missing or unreadable local file, or media that cannot be loaded.
    virtual Task<void> open(QUrl url) = 0;
    virtual Task<void> play() = 0;
    virtual Task<void> pause() = 0;
    virtual Task<void> stop() = 0;
    virtual Task<void> seek(qint64 positionMs) = 0;

    virtual bool isPlaying() const = 0;
    virtual qint64 position() const = 0;
    virtual qint64 duration() const = 0;

signals:
    void playingChanged(bool playing);
    void positionChanged(qint64 positionMs);
    void durationChanged(qint64 durationMs);
    // The media reached its end.
    void completed();
    void errorOccurred(const QString& text);
};

class MediaPlayerFactory {
public:
    static constexpr const char* kInterfaceId = "nelvik.MediaPlayerFactory/1";
    virtual ~MediaPlayerFactory() = default;

    // One-time set-up of the media back end for the process; later calls do nothing.
    virtual void initialize() = 0;
    virtual std::unique_ptr<MediaPlayer> create(QObject* parent = nullptr) = 0;
};

} // namespace nelvik::plugins
