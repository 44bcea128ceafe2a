target_link_libraries(nelvik_plugin_emoji_picker PRIVATE Qt6::Gui)
# The panel's table is compiled in, so the plugin needs no asset lookup of its own.
qt_add_resources(nelvik_plugin_emoji_picker nelvik_emoji_table PREFIX /nelvik/emoji
  BASE ${CMAKE_SOURCE_DIR}/assets/emoji FILES ${CMAKE_SOURCE_DIR}/assets/emoji/panel_emoji.json)
