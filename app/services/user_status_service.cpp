/*
 * Maps an optional presence string to a shown label and a dot colour, both through
 * normalizeStatus, so an absent or blank value reads as offline.
 */
#include "services/user_status_service.h"

namespace nelvik::app {

QString UserStatusService::normalizeStatus(const std::optional<QString>& status)
{
    // Only the blank test trims: " online" is kept as is and then matches none of the known
    // values, giving the offline label and colour.
    if (status && !status->trimmed().isEmpty())
        return *status;
    return QStringLiteral("offline");
}

QString UserStatusService::statusLabel(const std::optional<QString>& status)
{
    const QString value = normalizeStatus(status);
    if (value == QLatin1String("online"))
        return QStringLiteral("В сети");
    if (value == QLatin1String("away"))
        return QStringLiteral("Отошёл");
    if (value == QLatin1String("busy"))
        return QStringLiteral("Занят");
    return QStringLiteral("Не в сети");
}

QColor UserStatusService::statusColor(const std::optional<QString>& status)
{
    const QString value = normalizeStatus(status);
    if (value == QLatin1String("online"))
        return QColor::fromRgba(0xFF4CAF50);
    if (value == QLatin1String("away"))
        return QColor::fromRgba(0xFFFF9800);
    if (value == QLatin1String("busy"))
        return QColor::fromRgba(0xFFF44336);
    return QColor::fromRgba(0xFF9E9E9E);
}

} // namespace nelvik::app
