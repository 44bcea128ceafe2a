#pragma once
// UrlLauncher through the desktop's opener (xdg-open). The opener's exit status tells whether
// an application took the link; an opener still running after a grace period has handed it
// to an application that stays in the foreground, which counts as launched.

#include "nelvik/plugins/url_launcher.h"

#include <QStringList>

namespace nelvik::plugins {

class DesktopUrlLauncher final : public UrlLauncher {
public:
    explicit DesktopUrlLauncher(QString opener = QStringLiteral("xdg-open"), int graceMs = 3000);

    Task<bool> canLaunch(QUrl url) override;
    Task<LaunchResult> launchUrl(QUrl url) override;
    Task<LaunchResult> openFile(QString path) override;

private:
    Task<LaunchResult> runOpener(QString target);
    QString openerPath() const;

    QString _opener;
    int _graceMs;
};

} // namespace nelvik::plugins
