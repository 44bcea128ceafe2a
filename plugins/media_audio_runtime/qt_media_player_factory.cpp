#include "qt_media_player_factory.h"

#include "qt_media_player.h"

#include "nelvik/core/logging.h"
#include "nelvik/plugins/internal/media_backend.h"

namespace nelvik::plugins {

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
    return std::make_unique<QtMediaPlayer>(parent);
}

} // namespace nelvik::plugins
