target_link_libraries(nelvik_plugin_deep_links PRIVATE Qt6::DBus Qt6::Gui)
