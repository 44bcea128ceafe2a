#pragma once
// Qt Multimedia picks its back end once, at its first use in the process. The GStreamer one
// plays through PulseAudio and encodes AAC here; the FFmpeg one fails to encode, so it is
// chosen explicitly unless the environment already names one.
//
// MP3 (the message sounds) is decoded by mpg123 rather than by libav, which GStreamer would
// otherwise pick: libav's libraries and everything they link (filters, fonts, speech voices)
// made the first message sound cost about 30 MB of resident memory more.

#include <QByteArray>
#include <QtGlobal>

namespace nelvik::plugins::internal {

inline void selectMediaBackend()
{
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    // Read by GStreamer when it starts, which Qt Multimedia's first object does.
    QByteArray ranks = qgetenv("GST_PLUGIN_FEATURE_RANK");
    if (!ranks.contains("mpg123audiodec")) {
        if (!ranks.isEmpty())
            ranks += ',';
        qputenv("GST_PLUGIN_FEATURE_RANK", ranks + "mpg123audiodec:MAX");
    }
}

} // namespace nelvik::plugins::internal
