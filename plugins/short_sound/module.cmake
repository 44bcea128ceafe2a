# The player on Qt Multimedia lives in the module, loaded at the first sound. The sounds are
# decoded by libmpg123.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET GLOBAL libmpg123)
set(module_sources media_short_sound_player.cpp media_short_sound_player.h mp3_pcm.cpp mp3_pcm.h)
set(module_libraries Qt6::Multimedia PkgConfig::MPG123)
