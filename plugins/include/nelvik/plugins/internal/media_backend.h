#pragma once
// Qt Multimedia picks its back end once, at its first use in the process. The GStreamer one
// plays through PulseAudio and encodes AAC here; the FFmpeg one fails to encode, so it is
// chosen explicitly unless the environment already names one.

#include <QtGlobal>

namespace nelvik::plugins::internal {

inline void selectMediaBackend()
{
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
}

} // namespace nelvik::plugins::internal
