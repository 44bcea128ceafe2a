// The entry of the short sounds' module (libnelvik_short_sound.so), loaded on the first sound.

#include "media_short_sound_player.h"

extern "C" Q_DECL_EXPORT nelvik::plugins::ShortSoundPlayer* nelvik_short_sound_player_make()
{
    return new nelvik::plugins::MediaShortSoundPlayer();
}
