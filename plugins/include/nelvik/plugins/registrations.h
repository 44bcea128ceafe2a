/*
 * Lists the platform plugins three ways: one name constant per plugin, the order array of those
 * names, and the kPlatformPlugins table pairing each name with its registration function. Both
 * arrays hold twelve entries in the same order, and nothing but care keeps them matched. Adding a
 * plugin therefore needs a name constant, a declaration and an entry at the same position in each
 * array.
 */
#pragma once
// The twelve plugins, each with its registrar name and one registration function taking a
// registrar. Qt-free, so the Win32 host declares the same functions.

namespace nelvik::engine {
// Only declared, so this header needs neither the engine's header nor Qt; the functions below take
// just a pointer to it.
class PluginRegistrar;
}

namespace nelvik::plugins {

// Each registrar name is a plain C string, usable by a host without Qt.
inline constexpr const char* kDeepLinksRegistrar = "DeepLinksPlugin";
inline constexpr const char* kShortSoundRegistrar = "ShortSoundPlugin";
inline constexpr const char* kEmojiPickerRegistrar = "EmojiPickerPlugin";
inline constexpr const char* kFileSelectorRegistrar = "FileSelectorPlugin";
inline constexpr const char* kCloudAuthRegistrar = "CloudAuthPlugin";
inline constexpr const char* kCloudCoreRegistrar = "CloudCorePlugin";
inline constexpr const char* kSecureStoreRegistrar = "SecureStorePlugin";
inline constexpr const char* kMediaAudioRuntimeRegistrar = "MediaAudioRuntimePlugin";
inline constexpr const char* kMediaVideoRuntimeRegistrar = "MediaVideoRuntimePlugin";
inline constexpr const char* kMediaVideoOutputRegistrar = "MediaVideoOutputPlugin";
inline constexpr const char* kAudioRecorderRegistrar = "AudioRecorderPlugin";
inline constexpr const char* kUrlLauncherRegistrar = "UrlLauncherPlugin";

// In the order in which the host registers them.
inline constexpr const char* kRegistrationOrder[] = {
    kDeepLinksRegistrar,        kShortSoundRegistrar,        kEmojiPickerRegistrar,
    kFileSelectorRegistrar,     kCloudAuthRegistrar,         kCloudCoreRegistrar,
    kSecureStoreRegistrar,      kMediaAudioRuntimeRegistrar, kMediaVideoRuntimeRegistrar,
    kMediaVideoOutputRegistrar, kAudioRecorderRegistrar,     kUrlLauncherRegistrar,
};

// Each is defined in its plugin's own source. The two shown here return at once on a null
// registrar, and otherwise end by calling MarkRegistered().
void DeepLinksPluginRegister(engine::PluginRegistrar* registrar);
void ShortSoundPluginRegister(engine::PluginRegistrar* registrar);
void EmojiPickerPluginRegister(engine::PluginRegistrar* registrar);
void FileSelectorPluginRegister(engine::PluginRegistrar* registrar);
void CloudAuthPluginRegister(engine::PluginRegistrar* registrar);
void CloudCorePluginRegister(engine::PluginRegistrar* registrar);
void SecureStorePluginRegister(engine::PluginRegistrar* registrar);
void MediaAudioRuntimePluginRegister(engine::PluginRegistrar* registrar);
void MediaVideoRuntimePluginRegister(engine::PluginRegistrar* registrar);
void MediaVideoOutputPluginRegister(engine::PluginRegistrar* registrar);
void AudioRecorderPluginRegister(engine::PluginRegistrar* registrar);
void UrlLauncherPluginRegister(engine::PluginRegistrar* registrar);

// Pairs a registrar name with the function that registers that plugin, so a host can walk
// kPlatformPlugins instead of calling twelve functions by name.
struct PluginRegistration {
    const char* registrarName;
    // A plain function pointer, so the table can be built from the declarations above without Qt.
    void (*registerWith)(engine::PluginRegistrar* registrar);
};

// Every plugin with its registration function, in the order of kRegistrationOrder.
inline const PluginRegistration kPlatformPlugins[] = {
    {kDeepLinksRegistrar, DeepLinksPluginRegister},
    {kShortSoundRegistrar, ShortSoundPluginRegister},
    {kEmojiPickerRegistrar, EmojiPickerPluginRegister},
    {kFileSelectorRegistrar, FileSelectorPluginRegister},
    {kCloudAuthRegistrar, CloudAuthPluginRegister},
    {kCloudCoreRegistrar, CloudCorePluginRegister},
    {kSecureStoreRegistrar, SecureStorePluginRegister},
    {kMediaAudioRuntimeRegistrar, MediaAudioRuntimePluginRegister},
    {kMediaVideoRuntimeRegistrar, MediaVideoRuntimePluginRegister},
    {kMediaVideoOutputRegistrar, MediaVideoOutputPluginRegister},
    {kAudioRecorderRegistrar, AudioRecorderPluginRegister},
    {kUrlLauncherRegistrar, UrlLauncherPluginRegister},
};

} // namespace nelvik::plugins
