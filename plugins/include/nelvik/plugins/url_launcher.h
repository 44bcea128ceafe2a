#pragma once
// Opens links in the external browser and local files with their default application.

#include "nelvik/core/task.h"

#include <QString>
#include <QUrl>

namespace nelvik::plugins {

struct LaunchResult {
    bool ok = false;
    QString message; // why it failed; empty on success
};

class UrlLauncher {
public:
    static constexpr const char* kInterfaceId = "nelvik.UrlLauncher/1";
    virtual ~UrlLauncher() = default;

    // Whether the desktop has a way to open this URL (a valid URL with a scheme and an opener).
    virtual Task<bool> canLaunch(QUrl url) = 0;
    // Opens the URL in an external application; ok only when the opener reported success.
    virtual Task<LaunchResult> launchUrl(QUrl url) = 0;
    // Opens a local file with its default application; ok only when the opener reported
    // success (a missing file fails without asking it).
    virtual Task<LaunchResult> openFile(QString path) = 0;
};

} // namespace nelvik::plugins
