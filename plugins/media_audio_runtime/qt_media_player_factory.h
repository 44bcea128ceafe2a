#pragma once
// Makes the voice players; sets up the media back end once.

#include "nelvik/plugins/media_player.h"

namespace nelvik::plugins {

class QtMediaPlayerFactory final : public MediaPlayerFactory {
public:
    void initialize() override;
    std::unique_ptr<MediaPlayer> create(QObject* parent) override;

private:
    bool _initialized = false;
};

} // namespace nelvik::plugins
