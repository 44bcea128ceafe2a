// The message list keeps a row's bubble only while its message is unchanged in every field;
// any change, also one the bubble does not draw, gives the row a bubble of the new message.

#include "nelvik/backend/backend_client.h"
#include "screens/chat/chat_bubble_actions.h"
#include "screens/chat/timeline/message_jump.h"
#include "screens/chat/timeline/message_list_view.h"
#include "screens/chat/timeline/message_timeline.h"

#include <QtTest>

#include <functional>

using namespace nelvik;
using namespace nelvik::app;

using Change = std::function<void(Message&)>;
Q_DECLARE_METATYPE(Change)

namespace {

Task<QList<Message>> pageOf(Message message)
{
    co_return QList<Message>{message};
}

} // namespace

class MessageListRowsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void rowFollowsItsMessage_data();
    void rowFollowsItsMessage();
};

void MessageListRowsTest::initTestCase()
{
    // The bubbles' services want a backend client; nothing here talks to it.
    backend::BackendClient::initialize(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("test-key"), {});
}

void MessageListRowsTest::cleanupTestCase()
{
    backend::BackendClient::shutdown();
}

void MessageListRowsTest::rowFollowsItsMessage_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("rebuilt");
    QTest::newRow("unchanged keeps its bubble") << Change([](Message&) {}) << false;
    QTest::newRow("pinned") << Change([](Message& m) { m = m.copyWith({.isPinned = true}); }) << true;
    QTest::newRow("file type") << Change([](Message& m) { m.fileMimeType = QStringLiteral("application/pdf"); }) << true;
    QTest::newRow("room") << Change([](Message& m) { m.roomId = QStringLiteral("other"); }) << true;
    QTest::newRow("edited text") << Change([](Message& m) { m.content = QStringLiteral("правка"); m.isEdited = true; }) << true;
    QTest::newRow("author's avatar") << Change([](Message& m) { m.sender->avatarUrl = QStringLiteral("/a.png"); }) << true;
    QTest::newRow("author's presence") << Change([](Message& m) { m.sender->status = QStringLiteral("online"); }) << true;
}

void MessageListRowsTest::rowFollowsItsMessage()
{
    QFETCH(Change, change);
    QFETCH(bool, rebuilt);
    Chat chat;
    chat.id = QStringLiteral("room");
    chat.type = QStringLiteral("direct");
    const User me{QStringLiteral("me"), QStringLiteral("Алиса"), QStringLiteral("alice")};
    const User peer{QStringLiteral("peer"), QStringLiteral("Боб"), QStringLiteral("bob")};
    Message m;
    m.id = QStringLiteral("1");
    m.roomId = chat.id;
    m.profileId = peer.id;
    m.sender = peer;
    m.isFile = true;
    m.fileName = QStringLiteral("отчёт.pdf");
    m.content = QStringLiteral("📎 отчёт.pdf");
    m.createdAt = Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
    // Each read of the newest page gives the message as it is now.
    Message current = m;
    MessageTimeline::Sources sources;
    sources.page = [&current](std::optional<Timestamp>) { return pageOf(current); };
    MessageTimeline timeline(chat, me, sources);
    MessageJump jump(&timeline);
    QVERIFY(timeline._loadMessages(false).isReady());

    MessageListView list(&timeline, &jump, std::make_shared<ChatBubbleActions>(nullptr));
    list.resize(600, 400);
    list.sync();
    const MessageBubble* before = list.bubbleAt(0);
    QVERIFY(before);

    change(current);
    QVERIFY(timeline._loadMessages(false).isReady());
    list.sync();
    QCOMPARE(list.bubbleAt(0) != before, rebuilt);
    QVERIFY(list.bubbleAt(0)->message() == current);
    QCOMPARE(list.bubbleAt(0)->message().isPinned, current.isPinned);
}

QTEST_MAIN(MessageListRowsTest)
#include "message_list_rows_test.moc"
