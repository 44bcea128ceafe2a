/*
 * Builds the Russian day-separator text from local calendar dates, and places avatars and
 * separators in an oldest-first list by comparing each message with its neighbour.
 */
#include "screens/chat/timeline/timeline_rules.h"

namespace nelvik::app {

QString TimelineRules::_formatDateHeader(const Timestamp& time, const QDateTime& now)
{
    static const char* const months[] = {"января", "февраля", "марта", "апреля", "мая", "июня",
                                         "июля", "августа", "сентября", "октября", "ноября", "декабря"};
    // Calendar dates, not now minus 24 hours: a day with a clock change is 23 or 25 hours long.
    const QDate day = time.toLocalDateAndTime().date;
    const QDate today = now.date();
    if (day == today)
        return QStringLiteral("Сегодня");
    if (day == today.addDays(-1))
        return QStringLiteral("Вчера");
    // Months are indexed by month − 1; a date in the current year gets no year, so 8 June gives "8
    // июня".
    QString text = QString::number(day.day()) + QLatin1Char(' ') + QString::fromUtf8(months[day.month() - 1]);
    if (day.year() != today.year())
        text += QLatin1Char(' ') + QString::number(day.year()) + QStringLiteral(" года");
    return text;
}

bool TimelineRules::showsAvatar(const QList<Message>& messages, int index)
{
    // The last index is the newest message and always shows an avatar; index + 1 is read only when
    // it exists, so callers must pass an index within the list.
    return index == int(messages.size()) - 1 || messages.at(index + 1).profileId != messages.at(index).profileId;
}

bool TimelineRules::startsDay(const QList<Message>& messages, int index, const QDateTime& now)
{
    if (index == 0)
        return true;
    // The texts differ exactly when the local calendar days differ, and index 0, the oldest loaded
    // message, always starts a day.
    return _formatDateHeader(messages.at(index).createdAt, now) != _formatDateHeader(messages.at(index - 1).createdAt, now);
}

} // namespace nelvik::app
