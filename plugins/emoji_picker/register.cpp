/*
 * Registers the emoji-picker plugin with one PanelEmojiData, reading its bundled table, published
 * as EmojiData.
 */
#include "panel_emoji_data.h"

#include "nelvik/engine/plugin_registrar.h"
#include "nelvik/plugins/internal/publish.h"
#include "nelvik/plugins/registrations.h"

namespace nelvik::plugins {

void EmojiPickerPluginRegister(engine::PluginRegistrar* registrar)
{
    // A null registrar registers nothing.
    if (!registrar)
        return;
    internal::publish<EmojiData>(registrar, std::make_unique<PanelEmojiData>());
    registrar->MarkRegistered();
}

} // namespace nelvik::plugins
