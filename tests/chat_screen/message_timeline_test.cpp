// The timeline's list invariant under every way the list changes: pages, live rows, pending
// sends and removals. Each case runs a few steps against a scripted room and checks the order
// of the ids, that every id's index points at its message, and that the edits the timeline
// reports for each step lead from the list before it to the list after it.

#include "nelvik/core/awaitables.h"
#include "screens/chat/timeline/message_timeline.h"

#include <QJsonObject>
#include <QtTest>

using namespace nelvik;
using namespace nelvik::app;

namespace {

Message messageOf(const QString& id)
{
    Message m;
    m.id = id;
    m.roomId = QStringLiteral("room");
    m.profileId = QStringLiteral("peer");
    m.content = QStringLiteral("text ") + id;
    m.createdAt = Timestamp::fromDateTime(QDateTime(QDate(2026, 6, 10), QTime(10, 0).addSecs(id.toInt() * 60)));
    return m;
}

// "3-5,9" as {"3", "4", "5", "9"}.
QStringList expand(const QString& ids)
{
    QStringList out;
    for (const QString& part : ids.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const int from = part.section(QLatin1Char('-'), 0, 0).toInt();
        const int to = part.contains(QLatin1Char('-')) ? part.section(QLatin1Char('-'), 1).toInt() : from;
        for (int i = from; i <= to; ++i)
            out << QString::number(i);
    }
    return out;
}

// The room as the timeline reads it: each read takes the next scripted answer.
class Room : public QObject {
    Q_OBJECT
public:
    struct Answer {
        QList<Message> page; // newest first, as the backend gives it
        bool held = false;   // waits for release()
    };
    QList<Answer> answers;

    void release() { emit released(); }

signals:
    void released();
};

Task<QList<Message>> answer(Room* room, Room::Answer reply)
{
    if (reply.held)
        co_await nelvik::signal(room, &Room::released);
    co_return reply.page;
}

} // namespace

class MessageTimelineTest : public QObject {
    Q_OBJECT
private slots:
    void listStaysIndexed_data();
    void listStaysIndexed();
};

void MessageTimelineTest::listStaysIndexed_data()
{
    // Steps: "page:1-3" and "held:..." script the next read (ids oldest first); "load" reads
    // the newest page, "older" the page before it; "release" answers a held read; "live:4" is
    // a realtime insert; "pending" adds an optimistic entry, "confirm:4" gives it its id;
    // "remove:2" deletes. An optimistic entry left over shows as "temp".
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("ids");
    QTest::newRow("live duplicate adds nothing")
        << QStringList{"page:1-3", "load", "live:2", "live:4"} << "1-4";
    QTest::newRow("temp id replaced by the answer")
        << QStringList{"page:1-2", "load", "pending", "live:3", "confirm:4"} << "1,2,4,3";
    QTest::newRow("temp entry dropped when the live row came first")
        << QStringList{"page:1-2", "load", "pending", "live:3", "confirm:3"} << "1-3";
    QTest::newRow("reload drops pending entries")
        << QStringList{"page:1-2", "load", "pending", "page:1-3", "load"} << "1-3";
    QTest::newRow("older page in front")
        << QStringList{"page:21-40", "load", "page:1-20", "older"} << "1-40";
    QTest::newRow("stale older page dropped")
        << QStringList{"page:21-40", "load", "held:1-20", "older", "page:22-41", "load", "release"} << "22-41";
    QTest::newRow("removal") << QStringList{"page:1-3", "load", "remove:2", "remove:9"} << "1,3";
    QTest::newRow("removals on both sides after an older page")
        << QStringList{"page:21-40", "load", "page:1-20", "older", "remove:3", "remove:38", "live:41", "remove:1"}
        << "2,4-37,39-41";
}

void MessageTimelineTest::listStaysIndexed()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, ids);
    Room room;
    MessageTimeline::Sources sources;
    sources.page = [&room](std::optional<Timestamp>) { return answer(&room, room.answers.takeFirst()); };
    sources.liveMessage = [](const QJsonObject& row) { return messageOf(row.value(QLatin1String("id")).toString()); };
    Chat chat;
    chat.id = QStringLiteral("room");
    chat.type = QStringLiteral("direct");
    MessageTimeline timeline(chat, User{QStringLiteral("me")}, sources);

    QString tempId;
    QStringList mirror; // the ids as the edits so far make them
    const auto idsNow = [&timeline] {
        QStringList out;
        for (const Message& m : timeline.messages())
            out << m.id;
        return out;
    };
    const auto replay = [&](std::uint64_t from) {
        const auto edits = timeline.editsSince(from);
        QVERIFY(edits);
        const QString unknown = QStringLiteral("?");
        for (const MessageTimeline::Edit& edit : *edits) {
            using Kind = MessageTimeline::Edit::Kind;
            if (edit.kind == Kind::Reset) {
                mirror = QStringList(edit.count, unknown);
                continue;
            }
            QVERIFY(edit.first >= 0 && edit.count > 0);
            QVERIFY(edit.first + (edit.kind == Kind::Insert ? 0 : edit.count) <= mirror.size());
            for (int k = 0; k < edit.count; ++k) {
                if (edit.kind == Kind::Insert)
                    mirror.insert(edit.first, unknown);
                else if (edit.kind == Kind::Replace)
                    mirror[edit.first + k] = unknown;
                else
                    mirror.removeAt(edit.first);
            }
        }
        // Rows no edit touched are the same messages in the same places.
        const QStringList now = idsNow();
        QCOMPARE(mirror.size(), now.size());
        for (int i = 0; i < now.size(); ++i)
            QVERIFY2(mirror.at(i) == unknown || mirror.at(i) == now.at(i), qPrintable(now.join(',')));
        mirror = now;
    };
    for (const QString& step : steps) {
        const QString verb = step.section(QLatin1Char(':'), 0, 0);
        const QString arg = step.section(QLatin1Char(':'), 1);
        const std::uint64_t revision = timeline.revision();
        if (verb == QLatin1String("page") || verb == QLatin1String("held")) {
            Room::Answer reply{.held = verb == QLatin1String("held")};
            for (const QString& id : expand(arg))
                reply.page.prepend(messageOf(id));
            room.answers.append(reply);
            continue;
        }
        if (verb == QLatin1String("load") || verb == QLatin1String("older"))
            timeline._loadMessages(verb == QLatin1String("older")).detach();
        else if (verb == QLatin1String("release"))
            room.release();
        else if (verb == QLatin1String("live"))
            timeline._handleInsert(QJsonObject{{"id", arg}});
        else if (verb == QLatin1String("pending")) {
            tempId = timeline.freshTempId();
            Message entry = messageOf(QStringLiteral("0"));
            entry.id = tempId;
            entry.isMine = true;
            timeline.addPending(entry);
            QVERIFY(timeline.revision() > revision);
        } else if (verb == QLatin1String("confirm"))
            timeline.confirmPending(tempId, arg);
        else if (verb == QLatin1String("remove"))
            timeline.remove(arg);
        else
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        replay(revision);
        if (QTest::currentTestFailed())
            return;
    }

    QStringList shown;
    for (int i = 0; i < timeline.messages().size(); ++i) {
        const Message& m = timeline.messages().at(i);
        shown << (m.id == tempId ? QStringLiteral("temp") : m.id);
        QCOMPARE(timeline.indexOf(m.id), i);
    }
    QCOMPARE(shown, expand(ids));
    QVERIFY(!timeline.isLoadingMore());
    QVERIFY(room.answers.isEmpty());
    QVERIFY(tempId.isEmpty() || tempId.startsWith(QStringLiteral("temp_")));
}

QTEST_MAIN(MessageTimelineTest)
#include "message_timeline_test.moc"
