#include "portal_brightness.h"

#include "nelvik/core/logging.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

namespace nelvik::plugins {

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
constexpr int kCallTimeoutMs = 1000;

// The portal wraps the value in one or two variants depending on its version.
uint unwrapScheme(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value.toUInt();
}
} // namespace

PortalBrightness::PortalBrightness(QObject* parent) : PlatformBrightness(parent) {}

std::optional<bool> PortalBrightness::darkFromScheme(uint scheme)
{
    if (scheme == 1)
        return true;
    if (scheme == 2)
        return false;
    return std::nullopt;
}

void PortalBrightness::ensureStarted() const
{
    if (_started)
        return;
    _started = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    auto* self = const_cast<PortalBrightness*>(this);
    // Subscribed by path and interface only: naming the service would make Qt look its owner
    // up with a blocking call. onSettingChanged takes the portal's signals alone.
    if (!bus.connect(QString(), kPath, kInterface, QStringLiteral("SettingChanged"), self,
                     SLOT(onSettingChanged(QDBusMessage))))
        qCWarning(lcPlugins) << "brightness: cannot follow the portal's changes:" << bus.lastError().message();
    // Asked without waiting: the palette decides until the portal answers.
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << kNamespace << kKey;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), self);
    connect(watcher, &QDBusPendingCallWatcher::finished, self, [self](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            qCDebug(lcPlugins) << "brightness: no desktop portal, following the palette";
            return;
        }
        self->_portalName = reply.service();
        self->take(darkFromScheme(unwrapScheme(reply.arguments().first())));
    });
}

void PortalBrightness::take(std::optional<bool> portal)
{
    const bool before = isDark();
    _portal = portal;
    const bool now = isDark();
    if (now != before)
        emit changed(now);
}

bool PortalBrightness::paletteIsDark() const
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

bool PortalBrightness::isDark() const
{
    ensureStarted();
    return _portal.value_or(paletteIsDark());
}

void PortalBrightness::onSettingChanged(const QDBusMessage& message)
{
    // Any program of the session may send this signal; only the one that answered the read counts.
    if (_portalName.isEmpty() || message.service() != _portalName)
        return;
    const QVariantList args = message.arguments();
    if (args.size() < 3 || args.at(0).toString() != kNamespace || args.at(1).toString() != kKey)
        return;
    take(darkFromScheme(unwrapScheme(args.at(2))));
}

} // namespace nelvik::plugins
