# The player on Qt Multimedia lives in the module, loaded at the first sound.
set(module_sources media_short_sound_player.cpp media_short_sound_player.h)
set(module_libraries Qt6::Multimedia)
