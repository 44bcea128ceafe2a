# The player on Qt Multimedia lives in the module, loaded with the first player.
set(module_sources qt_media_player.cpp qt_media_player.h)
set(module_libraries Qt6::Multimedia)
