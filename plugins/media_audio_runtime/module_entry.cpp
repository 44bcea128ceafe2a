// The entry of the voice players' module (libnelvik_media_audio_runtime.so), loaded with the
// first player.

#include "qt_media_player.h"

extern "C" Q_DECL_EXPORT nelvik::plugins::MediaPlayer* nelvik_media_player_make(QObject* parent)
{
    return new nelvik::plugins::QtMediaPlayer(parent);
}
