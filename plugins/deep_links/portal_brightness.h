#pragma once
// PlatformBrightness from the desktop portal's "color-scheme" setting over D-Bus, following
// its change signal. The portal is asked without waiting on the first isDark(); until it
// answers, and where none answers, the application palette decides.

#include "nelvik/plugins/platform_brightness.h"

#include <QDBusMessage>

#include <optional>

namespace nelvik::plugins {

class PortalBrightness final : public PlatformBrightness {
    Q_OBJECT
public:
    explicit PortalBrightness(QObject* parent = nullptr);

    bool isDark() const override;
    // Whether the last answer came from a portal (for diagnostics and tests).
    bool fromPortal() const { return _portal.has_value(); }

    // The portal's value: 1 prefers dark, 2 prefers light, 0 (or anything else) no preference.
    static std::optional<bool> darkFromScheme(uint scheme);

private slots:
    void onSettingChanged(const QDBusMessage& message);

private:
    void ensureStarted() const;
    bool paletteIsDark() const;
    // Takes the portal's preference and announces a change of isDark().
    void take(std::optional<bool> portal);

    mutable bool _started = false;
    std::optional<bool> _portal; // the portal's preference; none: no portal (yet) or no preference
    QString _portalName;         // the unique bus name of the portal that answered
};

} // namespace nelvik::plugins
