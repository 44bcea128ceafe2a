// Pages of a room and the pinned list against a dev server: paging by the time cursor, the
// one request per page, failures that give empty lists, and the whole-list failure of pins.

#include <QtTest>

#include "chat_fixture.h"

#include "nelvik/backend/backend_client.h"
#include "services/chat_service.h"
#include "services/crypto_service.h"

using namespace nelvik::app;
using nelvik::test::await;
using nelvik::test::ChatFixture;

// Each test gets a fresh fixture with alice signed in. The helpers read pages as alice and can
// plant a row that has no time.
class TestReading : public QObject {
    Q_OBJECT
private slots:
    void init() { _f = std::make_unique<ChatFixture>(); }
    void cleanup() { _f.reset(); }

    void pagesWalkBackInTime();
    void exactlyOnePageThenEmpty();
    void cursorIsStrict();
    void conversionOnTheWire();
    void malformedRowSkipsItselfOnly();
    void failuresGiveEmptyPages_data();
    void failuresGiveEmptyPages();
    void pinnedListOrderAndStoredForm();
    void pinnedListFailsWhole();

private:
    // Reads one page through a new ChatService, decrypted with the process cipher and seen as
    // alice. An unset cursor asks for the newest page.
    QList<Message> page(const QString& room, std::optional<Timestamp> before = std::nullopt)
    {
        ChatService service;
        return await(service.getMessagesPaginated(room, CryptoService::instance(), _f->alice(), before));
    }
    static QStringList contents(const QList<Message>& messages)
    {
        QStringList out;
        for (const Message& m : messages)
            out << m.content;
        return out;
    }
    // Plants a row whose created_at is null, which a well-formed row never has.
    void insertTimelessRow(const QString& room, bool pinned)
    {
        const QJsonArray rows = _f->server().insertRows(
            "messages", QJsonArray{QJsonObject{{"room_id", room}, {"profile_id", _f->aliceId()},
                                               {"encrypted_content", "bad"}, {"is_pinned", pinned},
                                               {"created_at", QJsonValue::Null}}});
        // The insert returns the stored row, whose id is needed for the update below.
        QCOMPARE(rows.size(), 1);
        // The server stamps a missing time on insert; a later update can still clear it.
        const QString id = rows.first().toObject().value("id").toString();
        // The update runs through the backend client, signed in as alice. The check that follows
        // proves the time was really cleared.
        await(nelvik::backend::BackendClient::instance()
                  .from("messages")
                  .update(QJsonObject{{"created_at", QJsonValue::Null}})
                  .eq("id", id)
                  .execute());
        QVERIFY(_f->messageRow(id).value("created_at").isNull());
    }
    std::unique_ptr<ChatFixture> _f;
};

void TestReading::pagesWalkBackInTime()
{
    const QString room = _f->server().createRoom("direct", "", {_f->aliceId(), _f->bobId()});
    // Twenty-five rows with contents n1 to n25; as the checks below show, n25 is the newest.
    _f->server().insertMessages(room, _f->bobId(), 25, QStringLiteral("n"));
    _f->server().clearRequestLog();

    const QList<Message> first = page(room);
    // A page holds 20 rows, newest first. So 25 rows split into n25 to n6, then n5 to n1.
    QCOMPARE(first.size(), 20);
    QCOMPARE(first.first().content, QStringLiteral("n25"));
    QCOMPARE(first.last().content, QStringLiteral("n6"));
    // The whole page comes from one request.
    QCOMPARE(_f->server().countRequests("GET", "/rest/v1/messages"), 1);

    // The cursor is the oldest time of the previous page, and the next page holds only rows older
    // than it.
    const QList<Message> second = page(room, first.last().createdAt);
    QCOMPARE(contents(second), QStringList({"n5", "n4", "n3", "n2", "n1"}));
    // A cursor at n1 finds nothing older, so the page is empty.
    QVERIFY(page(room, second.last().createdAt).isEmpty());
}

void TestReading::exactlyOnePageThenEmpty()
{
    const QString room = _f->server().createRoom("group", "G", {_f->aliceId()});
    // Exactly one full page: a full page does not prove that more exist, so the next request
    // returns an empty page.
    _f->server().insertMessages(room, _f->aliceId(), 20);
    const QList<Message> first = page(room);
    QCOMPARE(first.size(), 20);
    QVERIFY(page(room, first.last().createdAt).isEmpty());
}

void TestReading::cursorIsStrict()
{
    // Three rows within one millisecond: the cursor keeps its microseconds.
    const QString room = _f->server().createRoom("group", "G", {_f->aliceId()});
    const QStringList ids = _f->server().insertMessages(
        room, _f->aliceId(),
        QJsonArray{QJsonObject{{"encrypted_content", "a"}, {"created_at", "2026-01-01T10:00:00.123100"}},
                   QJsonObject{{"encrypted_content", "b"}, {"created_at", "2026-01-01T10:00:00.123200"}},
                   QJsonObject{{"encrypted_content", "c"}, {"created_at", "2026-01-01T10:00:00.123300"}}});
    // All three times fall within one millisecond and differ only in microseconds.
    const QList<Message> all = page(room);
    QCOMPARE(contents(all), QStringList({"c", "b", "a"}));
    // The cursor at b returns only a. So b itself is excluded, and c, which is later, is left out
    // too.
    QCOMPARE(contents(page(room, all.at(1).createdAt)), QStringList({"a"}));
}

void TestReading::conversionOnTheWire()
{
    const QString room = _f->server().createRoom("direct", "", {_f->aliceId(), _f->bobId()});
    auto& server = _f->server();
    // The row keeps a stale copy of the sender's name that must not be shown.
    server.insertMessages(room, _f->bobId(),
                          QJsonArray{QJsonObject{{"encrypted_content", server.encryptText("от Боба")},
                                                 {"sender_name", "Старое имя"},
                                                 {"created_at", "2026-01-01T10:00:00.000"}}});
    server.insertMessages(room, _f->aliceId(),
                          QJsonArray{QJsonObject{{"is_image", true},
                                                 {"encrypted_content", "http://h/p.jpg"},
                                                 {"image_caption", server.encryptText("подпись")},
                                                 {"created_at", "2026-01-01T10:00:01.000"}}});
    server.clearRequestLog();
    const QList<Message> messages = page(room);
    QCOMPARE(messages.size(), 2);
    // Alice's photo is one second newer than bob's text, so it comes first.
    const Message& mine = messages.at(0);
    QVERIFY(mine.isMine);
    // The sender of an own row is the signed-in user object.
    QCOMPARE(mine.sender->name, u"Алиса"_qs);
    // The caption is decrypted, while the photo's content stays a URL.
    QCOMPARE(mine.imageCaption.value(), u"подпись"_qs);
    const Message& bob = messages.at(1);
    QCOMPARE(bob.content, u"от Боба"_qs);
    // The embedded profile, not the copy in the row.
    QCOMPARE(bob.sender->name, u"Боб"_qs);
    QCOMPARE(bob.sender->username, QStringLiteral("bob"));
    const auto log = server.requestLog();
    bool embedded = false;
    for (const auto& r : log)
        embedded = embedded || (r.path == "/rest/v1/messages" && r.query.contains("profiles:profile_id(id,name,tag,avatar_url)"));
    QVERIFY(embedded);
}

// The server checks column types, so the malformed row it can hold is one without a time.
void TestReading::malformedRowSkipsItselfOnly()
{
    const QString room = _f->server().createRoom("group", "G", {_f->aliceId()});
    _f->server().insertMessages(room, _f->aliceId(),
                                QJsonArray{QJsonObject{{"encrypted_content", "good 1"}, {"created_at", "2026-01-01T10:00:00.000"}},
                                           QJsonObject{{"encrypted_content", "good 2"}, {"created_at", "2026-01-01T10:00:02.000"}}});
    // The planted row without a time sits between the two good ones in the table.
    insertTimelessRow(room, false);
    // The row without a time is dropped on its own, and both good rows still come back newest
    // first.
    QCOMPARE(contents(page(room)), QStringList({"good 2", "good 1"}));
}

void TestReading::failuresGiveEmptyPages_data()
{
    // status 0 means no failure is injected; signedOut ends the backend session first.
    QTest::addColumn<bool>("signedOut");
    QTest::addColumn<int>("status");
    QTest::newRow("no backend session") << true << 0;
    QTest::newRow("server error") << false << 500;
    QTest::newRow("refused") << false << 403;
}

void TestReading::failuresGiveEmptyPages()
{
    QFETCH(bool, signedOut);
    QFETCH(int, status);
    const QString room = _f->server().createRoom("group", "G", {_f->aliceId()});
    _f->server().insertMessages(room, _f->aliceId(), 3);
    if (signedOut)
        _f->signOutBackend();
    if (status)
        _f->server().failRequests("GET", "/rest/v1/messages", status);
    _f->server().clearRequestLog();
    // Each failure gives an empty page rather than throwing.
    QVERIFY(page(room).isEmpty());
    // Without a session nothing is asked at all.
    if (signedOut)
        QCOMPARE(_f->server().countRequests("GET", "/rest/v1/messages"), 0);
}

void TestReading::pinnedListOrderAndStoredForm()
{
    auto& server = _f->server();
    const QString room = server.createRoom("group", "G", {_f->aliceId(), _f->bobId()});
    // The payload is kept so the pinned list can be compared with it as stored.
    const QString payload = server.encryptText("закреп");
    server.insertMessages(room, _f->bobId(),
                          QJsonArray{QJsonObject{{"encrypted_content", payload}, {"is_pinned", true},
                                                 {"pinned_at", "2026-01-02T10:00:00.000"},
                                                 {"created_at", "2026-01-01T09:00:00.000"}},
                                     QJsonObject{{"encrypted_content", "unpinned"}, {"created_at", "2026-01-01T09:30:00.000"}},
                                     QJsonObject{{"encrypted_content", u"📎 a.pdf"_qs}, {"is_file", true}, {"file_name", "a.pdf"},
                                                 {"is_pinned", true}, {"pinned_at", "2026-01-01T10:00:00.000"},
                                                 {"created_at", "2026-01-01T10:00:00.000"}}});
    ChatService service;
    const QList<Message> pinned = await(service.getPinnedMessages(room));
    QCOMPARE(pinned.size(), 2);
    // The text was created first but pinned a day later than the file, so ordering by pin time
    // puts the file first.
    QCOMPARE(pinned.at(0).content, u"📎 a.pdf"_qs); // earliest pin first
    // Pinned messages are not decrypted, so the content is the encrypted payload itself.
    QCOMPARE(pinned.at(1).content, payload);       // still the stored payload
    QVERIFY(pinned.at(1).isPinned);
    QCOMPARE(pinned.at(1).sender->name, u"Боб"_qs);
}

void TestReading::pinnedListFailsWhole()
{
    auto& server = _f->server();
    const QString room = server.createRoom("group", "G", {_f->aliceId()});
    server.insertMessages(room, _f->aliceId(),
                          QJsonArray{QJsonObject{{"encrypted_content", "ok"}, {"is_pinned", true},
                                                 {"created_at", "2026-01-01T10:00:00.000"}}});
    // This time the planted row without a time is pinned.
    insertTimelessRow(room, true);
    ChatService service;
    // One malformed pinned row empties the whole pinned list, unlike a page, which skips only that
    // row.
    QVERIFY(await(service.getPinnedMessages(room)).isEmpty());
    // A page still shows the good row.
    QCOMPARE(contents(page(room)), QStringList({"ok"}));
}

QTEST_MAIN(TestReading)
#include "reading_test.moc"
