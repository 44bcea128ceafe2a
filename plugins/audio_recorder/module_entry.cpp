// The entry of the recorders' module (libnelvik_audio_recorder.so), loaded with the first
// recorder.

#include "gst_audio_recorder.h"

extern "C" Q_DECL_EXPORT nelvik::plugins::AudioRecorder* nelvik_audio_recorder_make(QObject* parent)
{
    return new nelvik::plugins::GstAudioRecorder(parent);
}
