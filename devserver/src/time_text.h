#pragma once
// Times as a timestamp column without time zone keeps them: to the microsecond, no zone.
// Stored as "YYYY-MM-DDTHH:MM:SS.ffffff" (26 characters), so text order is time order.

#include <QDateTime>
#include <QString>

#include <optional>

namespace nelvik::devserver {

class TimeText {
public:
    // Accepts ISO 8601 with "T" or a space, 0 to 6 fraction digits, and an optional zone
    // (dropped, as a timestamp without time zone does). Nothing else.
    static std::optional<QString> normalize(const QString& text);
    // The stored form as a timestamp column is returned: fraction without trailing zeros.
    static QString present(const QString& stored);
    // Local wall-clock now, in the stored form.
    static QString nowLocal();
    static QString fromDateTime(const QDateTime& time);
    // UTC now as "YYYY-MM-DDTHH:MM:SS.mmmZ" (realtime commit times).
    static QString nowUtcIso();
};

} // namespace nelvik::devserver
