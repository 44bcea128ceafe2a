#pragma once
// PlatformBrightness from the desktop portal's "color-scheme" setting over D-Bus, following
// its change signal. Where no portal answers, the application palette decides.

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

    mutable bool _started = false;
    mutable std::optional<bool> _portal; // the portal's preference; none: no portal or no preference
};

} // namespace nelvik::plugins
