#include "models/timestamp.h"

#include "nelvik/core/clock.h"

#include <QRegularExpression>

#include <limits>

namespace nelvik::app {

namespace {
// Floor division, so times before the epoch split into milliseconds correctly.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}
} // namespace

Timestamp Timestamp::fromMicrosSinceEpoch(std::int64_t micros)
{
    Timestamp t;
    t._micros = micros;
    t._valid = true;
    return t;
}

Timestamp Timestamp::fromDateTime(const QDateTime& dateTime)
{
    if (!dateTime.isValid())
        return {};
    return fromMicrosSinceEpoch(dateTime.toMSecsSinceEpoch() * 1000);
}

Timestamp Timestamp::now()
{
    return fromMicrosSinceEpoch(Clock::instance().nowMicrosSinceEpoch());
}

namespace {

constexpr qint64 kUnixEpochJulianDay = 2440588;
constexpr qint64 kMsecsPerDay = 86'400'000;

qint64 wallMsecs(QDate date, QTime time)
{
    return (date.toJulianDay() - kUnixEpochJulianDay) * kMsecsPerDay + time.msecsSinceStartOfDay();
}

// The instant of a local time. Asking the zone costs more than the rest of a row's
// conversion, and a conversation's rows come minutes apart: the hour read last keeps its
// offset from UTC when the zone gives that one offset at both of its ends and at the time
// asked for (so no change of the zone falls inside it).
std::optional<qint64> localMsecsSinceEpoch(QDate date, QTime time)
{
    struct Hour {
        QDate date;
        int hour = -1;
        qint64 offset = 0; // wall clock minus UTC
    };
    thread_local Hour kept;
    const qint64 wall = wallMsecs(date, time);
    if (kept.hour == time.hour() && kept.date == date)
        return wall - kept.offset;
    const QDateTime exact(date, time);
    if (!exact.isValid())
        return std::nullopt;
    const qint64 offset = wall - exact.toMSecsSinceEpoch();
    const auto sameOffsetAt = [&](QTime end) {
        const QDateTime at(date, end);
        return at.isValid() && wallMsecs(date, end) - at.toMSecsSinceEpoch() == offset;
    };
    if (sameOffsetAt(QTime(time.hour(), 0)) && sameOffsetAt(QTime(time.hour(), 59, 59, 999)))
        kept = {date, time.hour(), offset};
    return wall - offset;
}

} // namespace

namespace {

// The fields of a time text, as the text has them.
struct TimeFields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    QStringView fraction; // digits only
    bool utc = false;     // "Z"
    int offsetSign = 0;   // 0: no offset
    int offsetHours = 0, offsetMinutes = 0;
};

// The forms the backend writes, read character by character: a whole conversation's rows go
// through here. Whatever else the text may be (spaces, other digits) is left to the expression:
// false then, with nothing decided.
bool readPlainForm(QStringView text, TimeFields& f)
{
    qsizetype at = 0;
    const auto number = [&](int digits, int& out) {
        if (at + digits > text.size())
            return false;
        out = 0;
        for (int k = 0; k < digits; ++k) {
            const char16_t c = text[at + k].unicode();
            if (c < u'0' || c > u'9')
                return false;
            out = out * 10 + (c - u'0');
        }
        at += digits;
        return true;
    };
    const auto take = [&](char16_t c) {
        if (at < text.size() && text[at].unicode() == c) {
            ++at;
            return true;
        }
        return false;
    };
    if (!number(4, f.year) || !take(u'-') || !number(2, f.month) || !take(u'-') || !number(2, f.day))
        return false;
    if (at == text.size())
        return true;
    if (!(take(u'T') || take(u't') || take(u' ')) || !number(2, f.hour) || !take(u':') || !number(2, f.minute))
        return false;
    if (take(u':')) {
        if (!number(2, f.second))
            return false;
        if (take(u'.') || take(u',')) {
            const qsizetype start = at;
            while (at < text.size() && text[at].unicode() >= u'0' && text[at].unicode() <= u'9')
                ++at;
            if (at == start)
                return false;
            f.fraction = text.mid(start, at - start);
        }
    }
    if (take(u'Z') || take(u'z')) {
        f.utc = true;
    } else if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
        f.offsetSign = text[at] == u'-' ? -1 : 1;
        ++at;
        if (!number(2, f.offsetHours))
            return false;
        if (at < text.size()) {
            take(u':');
            if (!number(2, f.offsetMinutes))
                return false;
        }
    }
    return at == text.size();
}

bool readAnyForm(const QString& text, TimeFields& f)
{
    static const QRegularExpression form(QStringLiteral(
        "^\\s*(\\d{4})-(\\d{2})-(\\d{2})(?:[Tt ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d+))?)?"
        "\\s*(?:([Zz])|([+-])(\\d{2})(?::?(\\d{2}))?)?)?\\s*$"));
    const auto m = form.match(text);
    if (!m.hasMatch())
        return false;
    f.year = m.captured(1).toInt();
    f.month = m.captured(2).toInt();
    f.day = m.captured(3).toInt();
    f.hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    f.minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    f.second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    f.fraction = m.capturedView(7);
    f.utc = !m.captured(8).isEmpty();
    if (!m.captured(9).isEmpty()) {
        f.offsetSign = m.captured(9) == QLatin1String("-") ? -1 : 1;
        f.offsetHours = m.captured(10).toInt();
        f.offsetMinutes = m.captured(11).toInt();
    }
    return true;
}

} // namespace

std::optional<Timestamp> Timestamp::parse(const QString& text)
{
    TimeFields f;
    if (!readPlainForm(text, f) && !readAnyForm(text, f))
        return std::nullopt;
    const QDate date(f.year, f.month, f.day);
    const QTime time(f.hour, f.minute, f.second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;

    // Six digits at most, the ones missing as zeros (other digits than 0-9 read as none).
    int micros = 0;
    for (qsizetype k = 0; k < 6; ++k) {
        const char16_t c = k < f.fraction.size() ? f.fraction[k].unicode() : u'0';
        if (c < u'0' || c > u'9') {
            micros = 0;
            break;
        }
        micros = micros * 10 + (c - u'0');
    }

    if (f.utc || f.offsetSign != 0) {
        // With its offset (the backend's own form) the text names an instant by itself: no
        // time zone is needed, and making one for the offset costs more than the rest of a
        // row's conversion. Offsets reach 14 hours at most, as for a zone.
        const int offset = f.offsetSign * (f.offsetHours * 3600 + f.offsetMinutes * 60);
        constexpr int kMaxOffsetSeconds = 14 * 3600;
        if (offset < -kMaxOffsetSeconds || offset > kMaxOffsetSeconds)
            return std::nullopt;
        return fromMicrosSinceEpoch((wallMsecs(date, time) - qint64(offset) * 1000) * 1000 + micros);
    }
    const auto msecs = localMsecsSinceEpoch(date, time);
    if (!msecs)
        return std::nullopt;
    return fromMicrosSinceEpoch(*msecs * 1000 + micros);
}

int Timestamp::subMillisecondMicros() const
{
    return int(_micros - floorDiv(_micros, 1000) * 1000);
}

QDateTime Timestamp::toDateTime() const
{
    if (!_valid)
        return {};
    return QDateTime::fromMSecsSinceEpoch(floorDiv(_micros, 1000));
}

Timestamp::LocalDateAndTime Timestamp::toLocalDateAndTime() const
{
    if (!_valid)
        return {};
    // The inverse of localMsecsSinceEpoch(): the UTC hour asked about last keeps its offset
    // when the zone gives that one offset at both of its ends.
    struct Hour {
        qint64 start = std::numeric_limits<qint64>::min();
        qint64 offset = 0; // wall clock minus UTC
    };
    thread_local Hour kept;
    constexpr qint64 kMsecsPerHour = 3'600'000;
    const qint64 msecs = floorDiv(_micros, 1000);
    const qint64 hour = floorDiv(msecs, kMsecsPerHour) * kMsecsPerHour;
    if (kept.start != hour) {
        const int offset = QDateTime::fromMSecsSinceEpoch(hour).offsetFromUtc();
        if (QDateTime::fromMSecsSinceEpoch(hour + kMsecsPerHour - 1).offsetFromUtc() != offset) {
            const QDateTime exact = QDateTime::fromMSecsSinceEpoch(msecs);
            return {exact.date(), exact.time()};
        }
        kept = {hour, qint64(offset) * 1000};
    }
    const qint64 wall = msecs + kept.offset;
    const qint64 day = floorDiv(wall, kMsecsPerDay);
    return {QDate::fromJulianDay(day + kUnixEpochJulianDay), QTime::fromMSecsSinceStartOfDay(int(wall - day * kMsecsPerDay))};
}

QString Timestamp::toBackendString() const
{
    if (!_valid)
        return {};
    QString text = toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    const int rest = subMillisecondMicros();
    if (rest != 0)
        text += QStringLiteral("%1").arg(rest, 3, 10, QLatin1Char('0'));
    return text;
}

} // namespace nelvik::app
