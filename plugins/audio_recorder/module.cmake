# The recorder lives in the module, loaded with the first recorder: a GStreamer pipeline of its
# own, and Qt Multimedia's device list for the check that an input exists.
find_package(PkgConfig REQUIRED)
pkg_check_modules(NELVIK_GSTREAMER REQUIRED IMPORTED_TARGET gstreamer-1.0)
set(module_sources gst_audio_recorder.cpp gst_audio_recorder.h)
set(module_libraries Qt6::Multimedia Qt6::Concurrent PkgConfig::NELVIK_GSTREAMER)
