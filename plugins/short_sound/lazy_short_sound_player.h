#pragma once
// The short sounds as the plugin publishes them: the player on Qt Multimedia is made, and its
// module loaded, at the first sound, not at start-up.

#include "nelvik/plugins/short_sound_player.h"

#include <memory>

namespace nelvik::plugins {

class LazyShortSoundPlayer final : public ShortSoundPlayer {
public:
    LazyShortSoundPlayer();
    ~LazyShortSoundPlayer() override;

    // Both fail with the module's error when it cannot be loaded.
    Task<void> play(QString filePath) override;
    Task<std::optional<std::chrono::milliseconds>> duration(QString filePath) override;

private:
    ShortSoundPlayer& player();

    std::unique_ptr<ShortSoundPlayer> _player;
};

} // namespace nelvik::plugins
