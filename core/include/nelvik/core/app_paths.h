#pragma once
// Per-user directories of the installation (organisation "com.quillmoor", application "nelvik").

#include <QString>

namespace nelvik {

// Sets the organisation and application names on the running QCoreApplication.
void applyApplicationIdentity();
// The per-user data directory where the preferences and the secure-store file live, created on demand.
QString userDataDirectory();
// The per-user config directory (holds nelvik.conf), not created.
QString userConfigDirectory();

inline constexpr const char* kOrganisationName = "com.quillmoor";
inline constexpr const char* kApplicationName = "nelvik";

} // namespace nelvik
