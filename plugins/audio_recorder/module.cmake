# The recorder on Qt Multimedia lives in the module, loaded with the first recorder.
set(module_sources qt_audio_recorder.cpp qt_audio_recorder.h)
set(module_libraries Qt6::Multimedia)
