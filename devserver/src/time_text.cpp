/*
 * Turns time text into the 26-character stored form and back into the shapes answers use.
 * normalize accepts ISO-like input, checks it and fills in the fraction; present trims the stored
 * form for output. The clock functions give now in the stored form or as UTC ISO text.
 */
#include "time_text.h"

#include <QRegularExpression>

namespace nelvik::devserver {

std::optional<QString> TimeText::normalize(const QString& text)
{
    static const QRegularExpression re(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})[T ](\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d{1,9}))?"
        "(?:Z|[+-]\\d{2}(?::?\\d{2})?)?$"));
    // The zone is matched but never captured, so it is dropped from the result.
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const int year = m.captured(1).toInt(), month = m.captured(2).toInt(), day = m.captured(3).toInt();
    const int hour = m.captured(4).toInt(), minute = m.captured(5).toInt(), second = m.captured(6).toInt();
    // QDate::isValid refuses impossible days such as a 30th of February. A leap second of 60 is
    // refused too.
    if (!QDate::isValid(year, month, day) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // Fractions are cut to six digits, not rounded, then padded: ".5" becomes "500000" and
    // ".1234567" becomes "123456".
    QString fraction = m.captured(7).left(6);
    while (fraction.size() < 6)
        fraction += QLatin1Char('0');
    return QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
        .arg(year, 4, 10, QLatin1Char('0')).arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0')).arg(hour, 2, 10, QLatin1Char('0'))
        .arg(minute, 2, 10, QLatin1Char('0')).arg(second, 2, 10, QLatin1Char('0')).arg(fraction);
}

QString TimeText::present(const QString& stored)
{
    // Only text of exactly the stored length is trimmed; anything else is returned unchanged.
    if (stored.size() != 26)
        return stored;
    QString out = stored;
    // ".120000" becomes ".12", and ".000000" loses its dot as well.
    while (out.endsWith(QLatin1Char('0')))
        out.chop(1);
    if (out.endsWith(QLatin1Char('.')))
        out.chop(1);
    return out;
}

QString TimeText::fromDateTime(const QDateTime& time)
{
    // QDateTime holds milliseconds only, so "000" fills the six digits.
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("000");
}

QString TimeText::nowLocal()
{
    // Microseconds from the system clock, so rows made within one millisecond keep their order.
    const qint64 micros = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::system_clock::now().time_since_epoch()).count();
    // The milliseconds come from micros / 1000, and the last three digits from micros % 1000.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::LocalTime);
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
        + QStringLiteral("%1").arg(micros % 1000, 3, 10, QLatin1Char('0'));
}

QString TimeText::nowUtcIso()
{
    // Qt::ISODateWithMs on a UTC time ends with "Z".
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

} // namespace nelvik::devserver
