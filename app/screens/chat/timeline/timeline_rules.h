#pragma once
// The pure rules of the message list that the view draws by and the tests check: the date
// separator's text, where separators stand, and which messages show their author's avatar.
// Lists run oldest first, as the timeline holds them.

#include "models/message.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace nelvik::app {

class TimelineRules {
public:
    TimelineRules() = delete;

    // "Сегодня", "Вчера", "8 июня", or "31 декабря 2025 года" for another year.
    static QString _formatDateHeader(const Timestamp& time, const QDateTime& now);
    // The avatar marks the newest message of each run of messages by one author.
    static bool showsAvatar(const QList<Message>& messages, int index);
    // A separator stands above the oldest loaded message and wherever the day changes.
    static bool startsDay(const QList<Message>& messages, int index, const QDateTime& now);
    static bool startsDay(const QDate& day, const std::optional<QDate>& olderDay) { return !olderDay || *olderDay != day; }
};

} // namespace nelvik::app
