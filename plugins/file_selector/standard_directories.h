/*
 * Declares the platform-directories service, whose getters create their folder and throw when they
 * cannot.
 */
#pragma once
// PlatformDirectories from QStandardPaths.

#include "nelvik/plugins/platform_directories.h"

namespace nelvik::plugins {

class StandardDirectories final : public PlatformDirectories {
public:
    QString documentsDirectory() const override;
    QString temporaryDirectory() const override;
};

} // namespace nelvik::plugins
