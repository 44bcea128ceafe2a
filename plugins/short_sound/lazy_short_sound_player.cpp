#include "lazy_short_sound_player.h"

#include "nelvik/plugins/internal/plugin_module.h"

namespace nelvik::plugins {

LazyShortSoundPlayer::LazyShortSoundPlayer() = default;
LazyShortSoundPlayer::~LazyShortSoundPlayer() = default;

ShortSoundPlayer& LazyShortSoundPlayer::player()
{
    if (!_player) {
        using Make = ShortSoundPlayer* (*)();
        _player.reset(internal::moduleEntry<Make>(QStringLiteral("libnelvik_short_sound.so"),
                                                  "nelvik_short_sound_player_make")());
    }
    return *_player;
}

Task<void> LazyShortSoundPlayer::play(QString filePath)
{
    // A coroutine from the start, so that a module that cannot be loaded fails the task.
    co_await player().play(std::move(filePath));
}

Task<std::optional<std::chrono::milliseconds>> LazyShortSoundPlayer::duration(QString filePath)
{
    co_return co_await player().duration(std::move(filePath));
}

} // namespace nelvik::plugins
