/*
 * Creates the recorders that AudioRecorderFactory hands out, each a QtAudioRecorder with its
 * default ten-second timeout.
 */
#include "qt_audio_recorder_factory.h"

#include "qt_audio_recorder.h"

namespace nelvik::plugins {

std::unique_ptr<AudioRecorder> QtAudioRecorderFactory::create(QObject* parent)
{
    return std::make_unique<QtAudioRecorder>(parent);
}

} // namespace nelvik::plugins
