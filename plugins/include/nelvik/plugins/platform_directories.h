#pragma once
// The platform's documents and temporary directories.

#include <QString>

namespace nelvik::plugins {

class PlatformDirectories {
public:
    static constexpr const char* kInterfaceId = "nelvik.PlatformDirectories/1";
    virtual ~PlatformDirectories() = default;

    // Absolute paths without a trailing slash; the directory exists on return.
    // Throws nelvik::Error when it cannot be made.
    virtual QString documentsDirectory() const = 0;
    virtual QString temporaryDirectory() const = 0;
};

} // namespace nelvik::plugins
