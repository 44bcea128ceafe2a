// The chat list against a dev server: names and avatars of direct and group rooms, previews,
// the order, the legacy URL, the requests made one after the other, and whole-list failures.

#include <QtTest>

#include "chat_fixture.h"

#include "nelvik/core/errors.h"
#include "nelvik/core/settings.h"
#include "services/chat_service.h"

using namespace nelvik::app;
using nelvik::test::await;
using nelvik::test::ChatFixture;

// Each test gets a new fixture from init and loses it in cleanup, so servers, users and stored
// identity never carry over between tests.
class TestChatList : public QObject {
    Q_OBJECT
private slots:
    void init() { _f = std::make_unique<ChatFixture>(); }
    void cleanup() { _f.reset(); }

    void entriesAndOrder();
    void legacyUrlInPreview();
    void requestsPerRoom();
    void failuresPassOnWhole_data();
    void failuresPassOnWhole();
    void withoutStoredUser();

private:
    // A linear search that returns a pointer into the list. The pointer is valid only while that
    // list lives, and it is null when no chat has the id.
    static const Chat* byId(const QList<Chat>& chats, const QString& id)
    {
        for (const Chat& c : chats)
            if (c.id == id)
                return &c;
        return nullptr;
    }
    std::unique_ptr<ChatFixture> _f;
};

void TestChatList::entriesAndOrder()
{
    auto& server = _f->server();
    // A user row with a null name but with a tag and an avatar, used to test the fallback from
    // name to tag.
    const QString carol = server.createUserRowOnly(QJsonObject{{"tag", "carol"}, {"name", QJsonValue::Null},
                                                               {"avatar_url", "http://h/carol.png"}});
    // The room has an avatar of its own, to prove that a direct room shows its partner's avatar
    // instead.
    const QString withBob = server.createRoom("direct", "", {_f->aliceId(), _f->bobId()},
                                              QJsonObject{{"avatar_url", "http://h/room.png"}});
    const QString withCarol = server.createRoom("direct", "", {_f->aliceId(), carol});
    // A direct room whose only participant is the signed-in user, so there is no partner to name
    // it after.
    const QString alone = server.createRoom("direct", "", {_f->aliceId()});
    const QString group = server.createRoom("group", "команда", {_f->aliceId(), _f->bobId()},
                                            QJsonObject{{"avatar_url", "http://h/g.png"}});
    // The room type is forced to null. The list then reports it as direct, but it still keeps its
    // stored name and avatar.
    const QString untyped = server.createRoom("group", "Без типа", {_f->aliceId()},
                                              QJsonObject{{"type", QJsonValue::Null}, {"avatar_url", "http://h/u.png"}});
    const QString empty = server.createRoom("group", "Аааа пустая", {_f->aliceId()});
    // Alice is not a member of this room, so it must not appear; the expected order lists only six
    // rooms.
    server.createRoom("group", "Чужая", {_f->bobId()});

    server.insertMessages(withBob, _f->bobId(), QJsonArray{QJsonObject{{"encrypted_content", server.encryptText("привет")},
                                                                        {"created_at", "2026-01-01T12:00:00.000"}}});
    server.insertMessages(withCarol, carol, QJsonArray{QJsonObject{{"is_image", true}, {"encrypted_content", "http://h/p.jpg"},
                                                                    {"image_caption", server.encryptText("Море")},
                                                                    {"created_at", "2026-01-01T11:00:00.000"}}});
    // Same time as the group: names compared in lower case ("без типа" < "команда").
    server.insertMessages(group, _f->bobId(), QJsonArray{QJsonObject{{"is_voice", true}, {"encrypted_content", "x"},
                                                                      {"created_at", "2026-01-01T10:00:00.000"}},
                                                         QJsonObject{{"encrypted_content", ""},
                                                                     {"created_at", "2026-01-01T10:00:00.500"}}});
    // The group's newest row is its empty text at half a second; the earlier voice row does not
    // count. That row and this file row share one time, so the two rooms tie on time.
    server.insertMessages(untyped, _f->aliceId(), QJsonArray{QJsonObject{{"is_file", true}, {"file_name", "a.pdf"},
                                                                          {"created_at", "2026-01-01T10:00:00.500"}}});

    ChatService service;
    // Reads the whole list for the stored user in one awaited call.
    const QList<Chat> chats = await(service.getMyChats());
    QStringList order;
    for (const Chat& c : chats)
        order << c.id;
    // Newest first; equal times by lower-cased name; rooms without messages last, by name too.
    QCOMPARE(order, QStringList({withBob, withCarol, untyped, group, empty, alone}));

    const Chat* bob = byId(chats, withBob);
    QCOMPARE(bob->name, u"Боб"_qs);
    QVERIFY(!bob->avatarUrl); // the partner's (none), never the room's own
    QCOMPARE(bob->lastMessage, u"привет"_qs);
    QCOMPARE(bob->lastMessageTime.value(), Timestamp::parse("2026-01-01T12:00:00.000").value());
    QCOMPARE(bob->type, QStringLiteral("direct"));

    const Chat* c = byId(chats, withCarol);
    QCOMPARE(c->name, QStringLiteral("carol")); // no name: the tag
    QCOMPARE(c->avatarUrl.value(), QStringLiteral("http://h/carol.png"));
    // A photo preview is the camera sign followed by the decrypted caption.
    QCOMPARE(c->lastMessage, u"📷 Море"_qs);

    const Chat* g = byId(chats, group);
    QCOMPARE(g->name, u"команда"_qs);
    QCOMPARE(g->avatarUrl.value(), QStringLiteral("http://h/g.png"));
    QCOMPARE(g->lastMessage, QString()); // an empty text is an empty line, not "no messages"
    QCOMPARE(g->type, QStringLiteral("group"));

    const Chat* u = byId(chats, untyped);
    QCOMPARE(u->name, u"Без типа"_qs);
    QCOMPARE(u->avatarUrl.value(), QStringLiteral("http://h/u.png"));
    // The null type is reported as direct, while the name and avatar still come from the room row.
    QCOMPARE(u->type, QStringLiteral("direct"));
    QCOMPARE(u->lastMessage, u"📎 a.pdf"_qs);

    const Chat* e = byId(chats, empty);
    // A room without messages gets a fixed placeholder line and no time, unlike the group, whose
    // empty text gives an empty line.
    QCOMPARE(e->lastMessage, u"Нет сообщений"_qs);
    QVERIFY(!e->lastMessageTime);

    const Chat* a = byId(chats, alone);
    QCOMPARE(a->name, u"Чат"_qs); // the partner has left
    QVERIFY(!a->avatarUrl);
}

void TestChatList::legacyUrlInPreview()
{
    auto& server = _f->server();
    const QString legacy = server.legacyBaseUrl();
    QVERIFY(!legacy.isEmpty());
    const QString room = server.createRoom("group", "G", {_f->aliceId()});
    server.insertMessages(room, _f->aliceId(),
                          QJsonArray{QJsonObject{{"encrypted_content", server.encryptText("файл: " + legacy + "/storage/v1/x")}}});
    ChatService service;
    const QList<Chat> chats = await(service.getMyChats());
    QCOMPARE(chats.size(), 1);
    const QString backend = nelvik::InstallationSettings::instance().value("backend_url");
    // The preview swaps the legacy base for the installation's backend_url and keeps the rest of
    // the text.
    QCOMPARE(chats.first().lastMessage, u"файл: "_qs + backend + "/storage/v1/x");
}

void TestChatList::requestsPerRoom()
{
    auto& server = _f->server();
    // Three direct rooms with two messages each from bob, then two group rooms without messages:
    // five rooms in all.
    for (int i = 0; i < 3; ++i)
        server.insertMessages(server.createRoom("direct", "", {_f->aliceId(), _f->bobId()}), _f->bobId(), 2);
    for (int i = 0; i < 2; ++i)
        server.createRoom("group", QStringLiteral("G%1").arg(i), {_f->aliceId()});
    // Only requests made after this point are counted, so the room setup above does not count.
    server.clearRequestLog();
    ChatService service;
    QCOMPARE(await(service.getMyChats()).size(), 5);
    // One participants query for alice's rooms, plus one per direct room to find its partner (3).
    // Then one newest-message query for each of the 5 rooms, and one user lookup for each of the 3
    // partners.
    QCOMPARE(server.countRequests("GET", "/rest/v1/room_participants"), 1 + 3);
    QCOMPARE(server.countRequests("GET", "/rest/v1/messages"), 5);
    QCOMPARE(server.countRequests("GET", "/rest/v1/users"), 3);
}

void TestChatList::failuresPassOnWhole_data()
{
    // An empty failingPath means no failure is injected. crowdedDirectRoom adds a third member to
    // the direct room.
    QTest::addColumn<QString>("failingPath");
    QTest::addColumn<bool>("crowdedDirectRoom");
    QTest::newRow("participant query") << "/rest/v1/room_participants" << false;
    QTest::newRow("a room's newest message") << "/rest/v1/messages" << false;
    QTest::newRow("partner lookup") << "/rest/v1/users" << false;
    QTest::newRow("direct room with two others") << "" << true;
}

void TestChatList::failuresPassOnWhole()
{
    QFETCH(QString, failingPath);
    QFETCH(bool, crowdedDirectRoom);
    auto& server = _f->server();
    server.createRoom("group", "G", {_f->aliceId()});
    QStringList members{_f->aliceId(), _f->bobId()};
    // A third member leaves the direct room with two others besides alice, and that alone fails
    // the list without any server error.
    if (crowdedDirectRoom)
        members << server.createUserRowOnly(QJsonObject{{"tag", "dave"}, {"name", "Дейв"}});
    server.createRoom("direct", "", members);
    if (!failingPath.isEmpty())
        server.failRequests("GET", failingPath, 500);
    ChatService service;
    // A failure in any single step throws nelvik::Error for the whole list rather than returning a
    // partial list.
    QVERIFY_THROWS_EXCEPTION(nelvik::Error, (void)await(service.getMyChats()));
}

void TestChatList::withoutStoredUser()
{
    _f->server().createRoom("group", "G", {_f->aliceId()});
    // The backend session stays, but the stored identity is gone.
    _f->storeUser(std::nullopt);
    _f->server().clearRequestLog();
    ChatService service;
    QVERIFY(await(service.getMyChats()).isEmpty());
    // With no stored user the list is empty, and no request under /rest/v1/ is counted at all.
    QCOMPARE(_f->server().countRequests("*", "/rest/v1/"), 0);
}

QTEST_MAIN(TestChatList)
#include "chat_list_test.moc"
