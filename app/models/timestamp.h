#pragma once
// A point in time with microsecond precision. QDateTime keeps only milliseconds, and the
// times the client writes carry up to six fractional digits: a page cursor cut to
// milliseconds would skip the messages that share the millisecond at a page boundary.

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace nelvik::app {

class Timestamp {
public:
    Timestamp() = default; // invalid
    static Timestamp fromMicrosSinceEpoch(std::int64_t micros);
    static Timestamp fromDateTime(const QDateTime& dateTime);
    // The current time on the clock seam.
    static Timestamp now();

    // Parses an ISO-8601 text as the backend returns it: "YYYY-MM-DD" then "T" or a space,
    // "hh:mm[:ss[.fraction]]" and an optional zone ("Z", "+hh", "+hh:mm", "+hhmm").
    // A text without a zone is local wall-clock time. Fraction digits past six are dropped.
    static std::optional<Timestamp> parse(const QString& text);

    bool isValid() const { return _valid; }
    std::int64_t microsSinceEpoch() const { return _micros; }
    // The microseconds within the millisecond (0 to 999).
    int subMillisecondMicros() const;
    // Local time, cut to milliseconds.
    QDateTime toDateTime() const;
    // The local date and time of day of toDateTime(), found without asking the zone for each
    // time of an hour it has already been asked about.
    struct LocalDateAndTime {
        QDate date;
        QTime time;
    };
    LocalDateAndTime toLocalDateAndTime() const;

    // The form in which the client writes times: local wall-clock time without a zone,
    // "YYYY-MM-DDThh:mm:ss.mmm" followed by three more digits when the microseconds are
    // not zero (23 or 26 characters).
    QString toBackendString() const;

    friend bool operator==(const Timestamp& a, const Timestamp& b)
    {
        return a._valid == b._valid && a._micros == b._micros;
    }
    friend bool operator!=(const Timestamp& a, const Timestamp& b) { return !(a == b); }
    // Invalid times order before every valid one.
    friend bool operator<(const Timestamp& a, const Timestamp& b)
    {
        if (a._valid != b._valid)
            return !a._valid;
        return a._micros < b._micros;
    }
    friend bool operator>(const Timestamp& a, const Timestamp& b) { return b < a; }
    friend bool operator<=(const Timestamp& a, const Timestamp& b) { return !(b < a); }
    friend bool operator>=(const Timestamp& a, const Timestamp& b) { return !(a < b); }

private:
    std::int64_t _micros = 0;
    bool _valid = false;
};

} // namespace nelvik::app
