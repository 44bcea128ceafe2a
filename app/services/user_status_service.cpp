#include "services/user_status_service.h"

namespace nelvik::app {

QString UserStatusService::normalizeStatus(const std::optional<QString>& status)
{
    if (status && !status->trimmed().isEmpty())
        return *status;
    return QStringLiteral("offline");
}

} // namespace nelvik::app
