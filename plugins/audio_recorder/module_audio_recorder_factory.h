/*
 * Declares the AudioRecorderFactory whose create() makes recorders through a separately loaded
 * module's entry.
 */
#pragma once

#include "nelvik/plugins/audio_recorder.h"

namespace nelvik::plugins {

class ModuleAudioRecorderFactory final : public AudioRecorderFactory {
public:
    // If the module cannot be loaded, returns a recorder whose start throws that load error.
    std::unique_ptr<AudioRecorder> create(QObject* parent) override;
};

} // namespace nelvik::plugins
