#include "screens/chat/message_sounds.h"

#include "main/app_context.h"
#include "nelvik/plugins/short_sound_player.h"

namespace nelvik::app {

MessageSounds::MessageSounds(plugins::ShortSoundPlayer* player, QObject* parent) : QObject(parent), _player(player) {}

Task<void> MessageSounds::_playMessageSound(QString path)
{
    emit soundRequested(path);
    plugins::ShortSoundPlayer* player = _player;
    if (!player)
        co_return;
    try {
        co_await player->play(AppContext::assetFile(path));
    } catch (...) {
        // A sound that cannot play is no reason to bother the user.
    }
}

} // namespace nelvik::app
