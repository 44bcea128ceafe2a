#pragma once
// The one rule that turns a stored presence value into a shown one.

#include <QString>

#include <optional>

namespace nelvik::app {

class UserStatusService {
public:
    UserStatusService() = delete;
    // The value unchanged (untrimmed, its case kept) when it has non-blank text, else "offline".
    static QString normalizeStatus(const std::optional<QString>& status);
};

} // namespace nelvik::app
