#include "qt_media_player_factory.h"

#include "nelvik/core/errors.h"
#include "nelvik/core/logging.h"
#include "nelvik/plugins/internal/media_backend.h"
#include "nelvik/plugins/internal/plugin_module.h"

namespace nelvik::plugins {

namespace {
// What create() gives when the players' module cannot be loaded: every operation fails with
// the module's error, as a player fails with media it cannot open.
class UnavailableMediaPlayer final : public MediaPlayer {
public:
    UnavailableMediaPlayer(QString reason, QObject* parent) : MediaPlayer(parent), _reason(std::move(reason)) {}
    Task<void> open(QUrl) override { co_await fail(); }
    Task<void> play() override { co_await fail(); }
    Task<void> pause() override { co_return; }
    Task<void> stop() override { co_return; }
    Task<void> seek(qint64) override { co_return; }
    bool isPlaying() const override { return false; }
    qint64 position() const override { return 0; }
    qint64 duration() const override { return 0; }

private:
    Task<void> fail() { throw Error(_reason); co_return; }
    QString _reason;
};
} // namespace

void QtMediaPlayerFactory::initialize()
{
    if (_initialized)
        return;
    _initialized = true;
    internal::selectMediaBackend();
    qCDebug(lcPlugins) << "media player: back end" << qgetenv("QT_MEDIA_BACKEND");
}

std::unique_ptr<MediaPlayer> QtMediaPlayerFactory::create(QObject* parent)
{
    initialize();
    // The player on Qt Multimedia lives in a module of its own, loaded with the first player.
    using Make = MediaPlayer* (*)(QObject*);
    try {
        auto make = internal::moduleEntry<Make>(QStringLiteral("libnelvik_media_audio_runtime.so"),
                                                "nelvik_media_player_make");
        return std::unique_ptr<MediaPlayer>(make(parent));
    } catch (const Error& error) {
        qCWarning(lcPlugins) << "media player:" << error.message();
        return std::make_unique<UnavailableMediaPlayer>(error.message(), parent);
    }
}

} // namespace nelvik::plugins
