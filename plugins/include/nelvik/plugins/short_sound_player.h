#pragma once
// Plays the app's own short sounds and tells the length of a local audio file.

#include "nelvik/core/task.h"

#include <QString>

#include <chrono>
#include <optional>

namespace nelvik::plugins {

class ShortSoundPlayer {
public:
    static constexpr const char* kInterfaceId = "nelvik.ShortSoundPlayer/1";
    virtual ~ShortSoundPlayer() = default;

    // Plays a local sound file (an asset path from AppContext::assetFile). Finishes once the
    // file has loaded and playing has begun; throws nelvik::Error when the file is missing or
    // is no audio.
    // Several sounds may play at once.
    virtual Task<void> play(QString filePath) = 0;

    // The length of a local audio file; none when the file has no known length.
    // Throws nelvik::Error when the file is missing or is no audio.
    virtual Task<std::optional<std::chrono::milliseconds>> duration(QString filePath) = 0;
};

} // namespace nelvik::plugins
