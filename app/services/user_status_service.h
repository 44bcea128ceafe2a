#pragma once
// The one rule that turns a stored presence value into a shown one.

#include <QColor>
#include <QString>

#include <optional>

namespace nelvik::app {

class UserStatusService {
public:
    UserStatusService() = delete;
    // The value unchanged (untrimmed, its case kept) when it has non-blank text, else "offline".
    static QString normalizeStatus(const std::optional<QString>& status);
    // The label and the dot colour of a presence, everywhere it is shown: "online", "away" and
    // "busy" compared exactly after normalisation, anything else offline.
    static QString statusLabel(const std::optional<QString>& status);
    static QColor statusColor(const std::optional<QString>& status);
};

} // namespace nelvik::app
