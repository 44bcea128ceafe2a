// The dev server's access rules, driven over HTTP with real sessions: what a session may write
// in each table, the columns the server owns, the rows it skips without an error, the digest
// column that serves only the sign-in lookup, object ownership and the database file's mode.

#include "devserver_fixture.h"

#include <QtTest>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

using nelvik::test::DevServer;

namespace {

// Holds the HTTP status and raw body of one reply.
struct Answer {
    int status = 0;
    QByteArray body;
    QJsonValue json() const
    {
        // A body that is not JSON gives a null document, which json() returns as an empty object;
        // code() then reads "", and it also reads "" for array answers.
        const QJsonDocument d = QJsonDocument::fromJson(body);
        return d.isArray() ? QJsonValue(d.array()) : QJsonValue(d.object());
    }
    QString code() const { return json().toObject().value("code").toString(); }
};

// Which session a request carries.
enum class As { Anna, Boris, Key };

// Hex SHA-256 of the password's UTF-8 bytes, the form the users lookup below filters password_hash
// on.
QString digest(const QString& password)
{
    return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace

class AccessTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // The server lives for the whole class, so rows written by one test are still there for the
    // tests after it.
    void cleanupTestCase() { _server.reset(); }

    void refusedWritesChangeNothing_data();
    void refusedWritesChangeNothing();
    void blocksBothWaysAndEitherSideLifts();
    void participantsShareRoomFlagsAuthorsKeepContent();
    void copiesComeFromTheRowsTheyCopy();
    void usersClaimAndPresence();
    void singleObjectWriteOfOtherThanOneRowIsUndone();
    void digestServesOnlyTheSignInLookup_data();
    void digestServesOnlyTheSignInLookup();
    void onlyTheOwnerReplacesAnObject();
    void databaseFilesAreOwnerOnly();

private:
    Answer send(As who, const QByteArray& method, const QString& pathAndQuery, const QJsonValue& body = {},
                const QList<QPair<QByteArray, QByteArray>>& extra = {}, const QByteArray& raw = {});
    // Sorted by id, so two snapshots of the same rows compare equal whatever order the server
    // returns them in.
    QJsonArray table(const QString& name) { return _server->selectRows(name, QUrlQuery{{"order", "id.asc"}}); }

    std::unique_ptr<DevServer> _server;
    QNetworkAccessManager _nam;
    // _direct holds Anna and Boris, _group holds all three, and _elsewhere holds Boris and Vera
    // without Anna.
    QString _anna, _boris, _vera, _direct, _group, _elsewhere;
    QString _blockedWithGleb; // a direct room of Anna's where Gleb blocked her
    QString _annaToken, _borisToken;
    QString _borisMessage, _annaMessage, _elsewhereMessage;
};

void AccessTest::initTestCase()
{
    _server = std::make_unique<DevServer>();
    _anna = _server->createUser("anna", "secret1", "Анна");
    // Boris alone has an avatar_url, which the copy test expects on his messages while Anna's stay
    // null.
    _boris = _server->createUser("boris", "secret2", "Борис", {}, {{"avatar_url", "http://a/b.png"}});
    _vera = _server->createUser("vera", "secret3", "Вера");
    _direct = _server->createRoom("direct", "", {_anna, _boris});
    _group = _server->createRoom("group", "G", {_anna, _boris, _vera});
    _elsewhere = _server->createRoom("direct", "", {_boris, _vera});
    _borisMessage = _server->insertMessages(_direct, _boris, QJsonArray{QJsonObject{{"text", "от Бориса"}}}).first();
    _annaMessage = _server->insertMessages(_direct, _anna, QJsonArray{QJsonObject{{"text", "от Анны"}}}).first();
    // An int count in place of a JSON array inserts that many messages; only the first id is kept.
    _elsewhereMessage = _server->insertMessages(_elsewhere, _boris, 1).first();
    // Boris's block on Vera must survive when the Anna and Boris pair is lifted later.
    _server->insertRows("blocks", QJsonArray{QJsonObject{{"blocker_id", _boris}, {"blocked_id", _vera}}});
    const QString gleb = _server->createUser("gleb", "secret4", "Глеб");
    _blockedWithGleb = _server->createRoom("direct", "", {_anna, gleb});
    // Only Gleb blocks Anna, so any refusal of Anna's writes in this room shows that a block in
    // one direction closes the room to both.
    _server->insertRows("blocks", QJsonArray{QJsonObject{{"blocker_id", gleb}, {"blocked_id", _anna}}});
    const QJsonArray gifts = _server->insertRows("gifts", QJsonArray{QJsonObject{{"emoji", "🌹"}, {"name", "Роза"}}});
    _server->insertRows("user_gifts", QJsonArray{QJsonObject{{"user_id", _anna}, {"from_user_id", _boris},
                                                             {"gift_id", gifts.first().toObject().value("id")}}});
    // Each session signs in with the address built from the tag and the server's mail domain, and
    // the bearer token is read from access_token.
    _annaToken = _server->signIn("anna@" + _server->mailDomain(), "secret1").value("access_token").toString();
    _borisToken = _server->signIn("boris@" + _server->mailDomain(), "secret2").value("access_token").toString();
}

Answer AccessTest::send(As who, const QByteArray& method, const QString& pathAndQuery, const QJsonValue& body,
                        const QList<QPair<QByteArray, QByteArray>>& extra, const QByteArray& raw)
{
    // Joined as plain text, so pathAndQuery's query reaches the server as written.
    QNetworkRequest request(QUrl(_server->baseUrl().toString() + pathAndQuery));
    request.setRawHeader("apikey", _server->publishableKey().toUtf8());
    // Without an Authorization header the request has no session; the digest test shows such
    // refusals answer 401, while the same ones with a session answer 403.
    if (who != As::Key)
        request.setRawHeader("Authorization", "Bearer " + (who == As::Anna ? _annaToken : _borisToken).toUtf8());
    request.setRawHeader("Content-Type", "application/json");
    // Asks writes to answer with the rows they wrote, which is what the tests count.
    request.setRawHeader("Prefer", "return=representation");
    // Set after the defaults, so an extra header replaces a default of the same name, as the image
    // Content-Type of uploads does.
    for (const auto& [k, v] : extra)
        request.setRawHeader(k, v);
    // raw is sent only when body is neither an object nor an array; the default null body with
    // empty raw sends an empty payload.
    QByteArray payload = raw;
    if (body.isObject())
        payload = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    else if (body.isArray())
        payload = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    QNetworkReply* reply = _nam.sendCustomRequest(request, method, payload);
    // qWaitFor spins the event loop until the reply ends; after 10 s the process aborts instead of
    // hanging.
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000))
        qFatal("no answer from the dev server");
    // A reply that carries no HTTP status gives 0.
    Answer a{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    reply->deleteLater();
    return a;
}

// Every write a session tries outside its rules leaves its table exactly as it was. Inserts and
// updates whose new row breaks a rule are refused with 42501; updates and deletes of rows the
// session may not touch are skipped without an error, as the hosted row-level rules do.
void AccessTest::refusedWritesChangeNothing_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QJsonValue>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code"); // empty: the answer is the empty array

    // Each insert row changes one field of this message with `with`, which works on a copy, so the
    // refusal comes from that field alone and ownMessage stays unchanged.
    const QJsonObject ownMessage{{"room_id", _direct}, {"profile_id", _anna}, {"encrypted_content", "x"}};
    auto with = [](QJsonObject o, const QString& k, const QJsonValue& v) {
        o.insert(k, v);
        return o;
    };
    // Inserts.
    QTest::newRow("users: a chosen id") << QByteArray("POST") << "users" << ""
                                        << QJsonValue(QJsonObject{{"id", _vera}, {"tag", "anna2"},
                                                                  {"email", "anna@" + _server->mailDomain()}})
                                        << 403 << "42501";
    QTest::newRow("users: a role") << QByteArray("POST") << "users" << ""
                                   << QJsonValue(QJsonObject{{"tag", "anna3"}, {"role", "owner"},
                                                             {"email", "anna@" + _server->mailDomain()}})
                                   << 403 << "42501";
    QTest::newRow("messages: a chosen id") << QByteArray("POST") << "messages" << ""
                                           << QJsonValue(with(ownMessage, "id", "mine")) << 403 << "42501";
    QTest::newRow("messages: as someone else") << QByteArray("POST") << "messages" << ""
                                               << QJsonValue(with(ownMessage, "profile_id", _boris)) << 403 << "42501";
    QTest::newRow("messages: a room of others") << QByteArray("POST") << "messages" << ""
                                                << QJsonValue(with(ownMessage, "room_id", _elsewhere)) << 403 << "42501";
    // A block in one direction closes the direct room to both of its people.
    QTest::newRow("messages: a direct room with a block")
        << QByteArray("POST") << "messages" << "" << QJsonValue(with(ownMessage, "room_id", _blockedWithGleb)) << 403
        << "42501";
    QTest::newRow("messages: a reply to another room")
        << QByteArray("POST") << "messages" << "" << QJsonValue(with(ownMessage, "reply_to_id", _elsewhereMessage))
        << 403 << "42501";
    QTest::newRow("blocks: a user without a direct room")
        << QByteArray("POST") << "blocks" << ""
        << QJsonValue(QJsonObject{{"blocker_id", _anna}, {"blocked_id", _vera}}) << 403 << "42501";
    // The first row alone would be allowed (the block test inserts it), but the second blocks
    // between two other users; the whole request is refused and neither row is kept.
    QTest::newRow("blocks: between two others")
        << QByteArray("POST") << "blocks" << ""
        << QJsonValue(QJsonArray{QJsonObject{{"blocker_id", _anna}, {"blocked_id", _boris}},
                                 QJsonObject{{"blocker_id", _vera}, {"blocked_id", _boris}}})
        << 403 << "42501";
    QTest::newRow("rooms") << QByteArray("POST") << "rooms" << "" << QJsonValue(QJsonObject{{"name", "R"}}) << 403
                           << "42501";
    QTest::newRow("room_participants: joining")
        << QByteArray("POST") << "room_participants" << ""
        << QJsonValue(QJsonObject{{"room_id", _elsewhere}, {"profile_id", _anna}}) << 403 << "42501";
    QTest::newRow("gifts") << QByteArray("POST") << "gifts" << "" << QJsonValue(QJsonObject{{"name", "G"}}) << 403
                           << "42501";
    QTest::newRow("user_gifts") << QByteArray("POST") << "user_gifts" << ""
                                << QJsonValue(QJsonObject{{"user_id", _anna}, {"from_user_id", _vera}}) << 403
                                << "42501";
    // Updates whose new row breaks a rule.
    QTest::newRow("users: own role") << QByteArray("PATCH") << "users" << "id=eq." + _anna
                                     << QJsonValue(QJsonObject{{"role", "owner"}}) << 403 << "42501";
    QTest::newRow("users: own id") << QByteArray("PATCH") << "users" << "id=eq." + _anna
                                   << QJsonValue(QJsonObject{{"id", "new-id"}}) << 403 << "42501";
    QTest::newRow("messages: handing over authorship")
        << QByteArray("PATCH") << "messages" << "id=eq." + _annaMessage
        << QJsonValue(QJsonObject{{"profile_id", _boris}}) << 403 << "42501";
    QTest::newRow("messages: another sender name")
        << QByteArray("PATCH") << "messages" << "id=eq." + _annaMessage
        << QJsonValue(QJsonObject{{"sender_name", "Борис"}}) << 403 << "42501";
    QTest::newRow("messages: moved into a direct room with a block")
        << QByteArray("PATCH") << "messages" << "id=eq." + _annaMessage
        << QJsonValue(QJsonObject{{"room_id", _blockedWithGleb}}) << 403 << "42501";
    QTest::newRow("messages: a made-up quote")
        << QByteArray("PATCH") << "messages" << "id=eq." + _annaMessage
        << QJsonValue(QJsonObject{{"reply_to_content", "never said"}}) << 403 << "42501";
    // Rows outside the rules: skipped.
    QTest::newRow("rooms: rename all") << QByteArray("PATCH") << "rooms" << "id=not.is.null"
                                       << QJsonValue(QJsonObject{{"name", "pwned"}}) << 200 << "";
    QTest::newRow("rooms: delete all") << QByteArray("DELETE") << "rooms" << "id=not.is.null" << QJsonValue() << 200
                                       << "";
    QTest::newRow("messages: another's text") << QByteArray("PATCH") << "messages" << "id=eq." + _borisMessage
                                              << QJsonValue(QJsonObject{{"encrypted_content", "forged"}}) << 200 << "";
    QTest::newRow("messages: another room's") << QByteArray("DELETE") << "messages" << "room_id=eq." + _elsewhere
                                              << QJsonValue() << 200 << "";
    QTest::newRow("users: another's presence") << QByteArray("PATCH") << "users" << "id=eq." + _boris
                                               << QJsonValue(QJsonObject{{"status", "online"}}) << 200 << "";
    QTest::newRow("users: another's row") << QByteArray("DELETE") << "users" << "id=eq." + _boris << QJsonValue()
                                          << 200 << "";
    // Anna may not remove Boris from any room; the delete is skipped rather than refused.
    QTest::newRow("room_participants: removing another")
        << QByteArray("DELETE") << "room_participants" << "profile_id=eq." + _boris << QJsonValue() << 200 << "";
    QTest::newRow("room_participants: moving") << QByteArray("PATCH") << "room_participants"
                                               << "profile_id=eq." + _anna
                                               << QJsonValue(QJsonObject{{"room_id", _elsewhere}}) << 200 << "";
    QTest::newRow("blocks: lifting others' block") << QByteArray("DELETE") << "blocks" << "blocker_id=eq." + _boris
                                                   << QJsonValue() << 200 << "";
    QTest::newRow("gifts: renaming") << QByteArray("PATCH") << "gifts" << "id=not.is.null"
                                     << QJsonValue(QJsonObject{{"name", "x"}}) << 200 << "";
    QTest::newRow("user_gifts: removing") << QByteArray("DELETE") << "user_gifts" << "id=not.is.null" << QJsonValue()
                                          << 200 << "";
}

void AccessTest::refusedWritesChangeNothing()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, table);
    QFETCH(QString, query);
    QFETCH(QJsonValue, body);
    QFETCH(int, status);
    QFETCH(QString, code);
    // The snapshot is taken before the write so that any change to the table, even one the answer
    // hides, fails the last comparison.
    const QJsonArray before = this->table(table);
    // With an empty query this sends "users?select=*"; otherwise for example
    // "users?id=eq.<id>&select=*".
    const Answer a = send(As::Anna, method, "/rest/v1/" + table + "?" + (query.isEmpty() ? "" : query + "&") + "select=*",
                          body);
    QCOMPARE(a.status, status);
    // An empty code means a skipped write, which has to answer with exactly the empty array.
    if (code.isEmpty())
        QCOMPARE(a.json(), QJsonValue(QJsonArray()));
    else
        QCOMPARE(a.code(), code);
    QCOMPARE(this->table(table), before);
}

// Blocking writes both directions in one request; either of the two lifts both.
void AccessTest::blocksBothWaysAndEitherSideLifts()
{
    // Both directions go in one request, with a fixed created_at on both rows; columns= limits the
    // insert to the three listed columns.
    const QJsonArray pair{QJsonObject{{"blocker_id", _anna}, {"blocked_id", _boris}, {"created_at", "2030-01-01T00:00:00.000"}},
                          QJsonObject{{"blocker_id", _boris}, {"blocked_id", _anna}, {"created_at", "2030-01-01T00:00:00.000"}}};
    const Answer made = send(As::Anna, "POST", "/rest/v1/blocks?columns=blocker_id,blocked_id,created_at", pair);
    QCOMPARE(made.status, 201);
    QCOMPARE(made.json().toArray().size(), 2);
    // Blocked, neither writes into their room; pinning and editing what is there go on.
    const QJsonObject fromBoris{{"room_id", _direct}, {"profile_id", _boris}, {"encrypted_content", "x"}};
    // While blocked, Boris may not write into the direct room.
    QCOMPARE(send(As::Boris, "POST", "/rest/v1/messages?select=id", fromBoris).code(), QStringLiteral("42501"));
    QCOMPARE(send(As::Anna, "PATCH", "/rest/v1/messages?select=id&id=eq." + _borisMessage,
                  QJsonObject{{"is_pinned", true}}).json().toArray().size(), 1);
    QCOMPARE(send(As::Anna, "PATCH", "/rest/v1/messages?select=id&id=eq." + _annaMessage,
                  QJsonObject{{"is_edited", true}}).json().toArray().size(), 1);
    // The or filter matches both directions of the pair, with %1 standing for Anna and %2 for
    // Boris.
    const QString either = QStringLiteral("(and(blocker_id.eq.%1,blocked_id.eq.%2),and(blocker_id.eq.%2,blocked_id.eq.%1))")
                               .arg(_anna, _boris);
    // Boris deletes both rows, including the one where Anna is the blocker.
    const Answer lifted = send(As::Boris, "DELETE", "/rest/v1/blocks?select=id&or=" + either);
    QCOMPARE(lifted.status, 200);
    QCOMPARE(lifted.json().toArray().size(), 2);
    QCOMPARE(_server->selectRows("blocks", QUrlQuery{{"blocked_id", "eq." + _anna}, {"blocker_id", "eq." + _boris}}).size(), 0);
    // Boris's earlier block on Vera is outside the filter and stays.
    QCOMPARE(_server->selectRows("blocks", QUrlQuery{{"blocker_id", "eq." + _boris}}).size(), 1); // boris → vera stays
    // Once the block is lifted, Boris can write again, so no block is left in _direct for the
    // tests that follow.
    QCOMPARE(send(As::Boris, "POST", "/rest/v1/messages?select=id", fromBoris).status, 201);
}

// Pinning and clearing belong to the room; changing a text belongs to its author.
void AccessTest::participantsShareRoomFlagsAuthorsKeepContent()
{
    // A fresh room, so clearing it below leaves the shared _direct messages untouched.
    const QString room = _server->createRoom("direct", "", {_anna, _boris});
    const QStringList ids = _server->insertMessages(room, _boris, 3);
    // Anna pins a message written by Boris: pinning belongs to any participant of the room.
    const Answer pinned = send(As::Anna, "PATCH", "/rest/v1/messages?select=id&id=eq." + ids.at(0),
                               QJsonObject{{"is_pinned", true}, {"pinned_at", "2030-01-01T00:00:00.000"}});
    QCOMPARE(pinned.json(), QJsonValue(QJsonArray{QJsonObject{{"id", ids.at(0)}}}));
    const Answer edited = send(As::Boris, "PATCH", "/rest/v1/messages?select=id&id=eq." + ids.at(1),
                               QJsonObject{{"encrypted_content", "новое"}, {"is_edited", true}});
    QCOMPARE(edited.json().toArray().size(), 1);
    const Answer history = send(As::Anna, "POST", "/rest/v1/pinned_messages_history",
                                QJsonObject{{"room_id", room}, {"message_id", ids.at(0)}, {"pinned_by", _anna}});
    QCOMPARE(history.status, 201);
    // Anna deletes all three messages although Boris wrote them, because clearing belongs to the
    // room.
    const Answer cleared = send(As::Anna, "DELETE", "/rest/v1/messages?select=id&room_id=eq." + room);
    QCOMPARE(cleared.json().toArray().size(), 3);
    QVERIFY(_server->selectRows("messages", QUrlQuery{{"room_id", "eq." + room}}).isEmpty());
}

// A new message carries its author's name, tag and avatar and the replied message's quote as the
// server finds them, whatever the session sent.
void AccessTest::copiesComeFromTheRowsTheyCopy()
{
    // Anna sends Boris's name, tag and avatar and a made-up quote; the object Accept header makes
    // the answer a single row.
    const Answer sent = send(As::Anna, "POST", "/rest/v1/messages?select=*",
                             QJsonObject{{"room_id", _direct},
                                         {"profile_id", _anna},
                                         {"encrypted_content", _server->encryptText("ответ")},
                                         {"sender_name", "Борис"},
                                         {"sender_tag", "boris"},
                                         {"sender_avatar", "http://a/b.png"},
                                         {"reply_to_id", _borisMessage},
                                         {"reply_to_content", "чего не было"},
                                         {"reply_to_sender", "Вера"}},
                             {{"Accept", "application/vnd.pgrst.object+json"}});
    QCOMPARE(sent.status, 201);
    const QJsonObject row = sent.json().toObject();
    // The sender fields come from Anna's own users row, and her avatar is null because she has
    // none.
    QCOMPARE(row.value("sender_name").toString(), u"Анна"_qs);
    QCOMPARE(row.value("sender_tag").toString(), QStringLiteral("anna"));
    QVERIFY(row.value("sender_avatar").isNull());
    // The quote and its sender come from the real replied message.
    QCOMPARE(row.value("reply_to_content").toString(), u"от Бориса"_qs);
    QCOMPARE(row.value("reply_to_sender").toString(), u"Борис"_qs);

    // Without reply_to_id, the quote Boris sends is dropped to null.
    const Answer plain = send(As::Boris, "POST", "/rest/v1/messages?select=*",
                              QJsonObject{{"room_id", _direct}, {"profile_id", _boris}, {"encrypted_content", "x"},
                                          {"reply_to_content", "чего не было"}},
                              {{"Accept", "application/vnd.pgrst.object+json"}});
    const QJsonObject own = plain.json().toObject();
    QCOMPARE(own.value("sender_avatar").toString(), QStringLiteral("http://a/b.png"));
    QVERIFY(own.value("reply_to_content").isNull());
}

void AccessTest::usersClaimAndPresence()
{
    // A row without an address takes the session's own address only.
    _server->createUserRowOnly({{"tag", "annas-old"}, {"name", "A"}});
    // Claiming the row under an address other than the session's own is refused.
    QCOMPARE(send(As::Anna, "PATCH", "/rest/v1/users?tag=eq.annas-old", QJsonObject{{"email", "x@y.test"}}).code(),
             QStringLiteral("42501"));
    // The address is upper-cased, yet it is accepted as Anna's own.
    const Answer claimed = send(As::Anna, "PATCH", "/rest/v1/users?select=email&tag=eq.annas-old",
                                QJsonObject{{"email", "ANNA@" + _server->mailDomain()}});
    QCOMPARE(claimed.json().toArray().size(), 1);
    const Answer online = send(As::Anna, "PATCH", "/rest/v1/users?select=id&id=eq." + _anna,
                               QJsonObject{{"status", "online"}});
    QCOMPARE(online.json(), QJsonValue(QJsonArray{QJsonObject{{"id", _anna}}}));
    // A sign-up's own row gets its id from the server.
    const Answer made = send(As::Boris, "POST", "/rest/v1/users?select=id",
                             QJsonObject{{"tag", "boris2"}, {"email", "boris@" + _server->mailDomain()}});
    QCOMPARE(made.status, 201);
    QVERIFY(!made.json().toArray().first().toObject().value("id").toString().isEmpty());
}

// With one object asked for, an insert, update or delete of other than one row is undone.
void AccessTest::singleObjectWriteOfOtherThanOneRowIsUndone()
{
    // A room of Anna alone, with two messages.
    const QString room = _server->createRoom("group", "S", {_anna});
    const QStringList ids = _server->insertMessages(room, _anna, 2);
    const QList<QPair<QByteArray, QByteArray>> object{{"Accept", "application/vnd.pgrst.object+json"}};
    const QJsonObject row{{"room_id", room}, {"profile_id", _anna}, {"encrypted_content", "two"}};
    // Two rows asked for as one object: refused with 406 and nothing inserted.
    const Answer two = send(As::Anna, "POST", "/rest/v1/messages?select=id", QJsonArray{row, row}, object);
    QCOMPARE(two.status, 406);
    QCOMPARE(two.code(), QStringLiteral("PGRST116"));
    // The update matches both rows, so it is undone.
    const Answer both = send(As::Anna, "PATCH", "/rest/v1/messages?select=id&room_id=eq." + room,
                             QJsonObject{{"encrypted_content", "both"}}, object);
    QCOMPARE(both.status, 406);
    // A delete that matches no row is also other than one, so it answers 406.
    const Answer none = send(As::Anna, "DELETE", "/rest/v1/messages?select=id&id=eq.nothing", {}, object);
    QCOMPARE(none.status, 406);
    // After the three refusals only the two original rows are left, and none of them was changed
    // to "both".
    const QJsonArray left = _server->selectRows("messages", QUrlQuery{{"room_id", "eq." + room}});
    QCOMPARE(left.size(), 2);
    for (const QJsonValue& r : left)
        QVERIFY(r.toObject().value("encrypted_content").toString() != QLatin1String("both"));
}

// The digest filters only the sign-in's lookup (equality together with the tag); anything else
// that compares, orders or searches digests would let them be told apart, so it is refused.
void AccessTest::digestServesOnlyTheSignInLookup_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");
    const QString d = digest("secret1");
    // Only equality on the digest together with equality on the tag passes; any other use of
    // password_hash is refused.
    QTest::newRow("sign-in lookup") << "tag=eq.anna&password_hash=eq." + d << 200;
    QTest::newRow("equality without the tag") << "password_hash=eq." + d << 401;
    QTest::newRow("prefix search") << "tag=eq.anna&password_hash=like." + d.left(3) + "*" << 401;
    QTest::newRow("ilike") << "tag=eq.anna&password_hash=ilike.*" << 401;
    QTest::newRow("greater than") << "tag=eq.anna&password_hash=gt.8" << 401;
    QTest::newRow("less than") << "tag=eq.anna&password_hash=lt.8" << 401;
    QTest::newRow("in a list") << "tag=eq.anna&password_hash=in.(" + d + ")" << 401;
    QTest::newRow("negated") << "tag=eq.anna&password_hash=not.eq." + d << 401;
    // A digest filter nested inside or or and is refused even when the tag is also given.
    QTest::newRow("inside or") << "tag=eq.anna&or=(password_hash.like.a*,tag.eq.x)" << 401;
    QTest::newRow("inside and") << "tag=eq.anna&and=(password_hash.eq." + d + ",tag.eq.anna)" << 401;
    QTest::newRow("order") << "tag=eq.anna&order=password_hash.asc" << 401;
}

void AccessTest::digestServesOnlyTheSignInLookup()
{
    QFETCH(QString, query);
    QFETCH(int, status);
    // Cleared so that the first log entry is this request rather than an earlier one.
    _server->clearRequestLog();
    // Sent without a session, so a refusal answers 401.
    const Answer a = send(As::Key, "GET", "/rest/v1/users?select=id&" + query);
    QCOMPARE(a.status, status);
    if (status == 200) {
        QCOMPARE(a.json(), QJsonValue(QJsonArray{QJsonObject{{"id", _anna}}}));
    } else {
        QCOMPARE(a.code(), QStringLiteral("42501"));
        QCOMPARE(a.json().toObject().value("message").toString(), QStringLiteral("permission denied for table users"));
        // With a session the same refusal is 403.
        QCOMPARE(send(As::Anna, "GET", "/rest/v1/users?select=id&" + query).status, 403);
    }
    // The request log never holds a digest, not even a part of one.
    const QString logged = _server->requestLog().first().query;
    // The first three hex characters of Anna's digest must not appear in the logged query. Rows
    // that never send the digest meet this trivially; the lookup, prefix, list, negated and and
    // rows send it.
    QVERIFY2(!logged.contains(digest("secret1").left(3)), qPrintable(logged));
}

void AccessTest::onlyTheOwnerReplacesAnObject()
{
    // The object path in the avatars bucket is named after Anna's id.
    const QString path = "/storage/v1/object/avatars/avatars/" + _anna + ".png";
    auto upload = [&](As who, const QByteArray& method, const QByteArray& data) {
        // x-upsert asks for an existing object to be replaced; the image Content-Type replaces the
        // JSON one set by send.
        return send(who, method, path, QJsonValue(), {{"Content-Type", "image/png"}, {"x-upsert", "true"}}, data).status;
    };
    // Reads the object back through the public path, with no session or key.
    auto stored = [&] {
        QNetworkReply* reply = _nam.get(QNetworkRequest(QUrl(_server->baseUrl().toString()
                                                             + "/storage/v1/object/public/avatars/avatars/" + _anna + ".png")));
        if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000))
            qFatal("no answer from the dev server");
        const QByteArray data = reply->readAll();
        reply->deleteLater();
        return data;
    };
    // Anna's first upload creates the object and makes her its owner.
    QCOMPARE(upload(As::Anna, "POST", "anna's"), 200);
    // Boris is refused with both PUT and POST, so the stored bytes stay Anna's.
    QCOMPARE(upload(As::Boris, "PUT", "boris's"), 403);
    QCOMPARE(upload(As::Boris, "POST", "boris's"), 403);
    QCOMPARE(stored(), QByteArray("anna's"));
    // The owner can replace her own object.
    QCOMPARE(upload(As::Anna, "PUT", "anna's again"), 200);
    QCOMPARE(stored(), QByteArray("anna's again"));
}

void AccessTest::databaseFilesAreOwnerOnly()
{
    // A write makes sure the WAL is there as well.
    QCOMPARE(send(As::Anna, "PATCH", "/rest/v1/users?id=eq." + _anna, QJsonObject{{"status", "offline"}}).status, 200);
    const QString db = _server->databasePath();
    // The main file and its -wal and -shm companions must all exist.
    for (const QString& file : {db, db + "-wal", db + "-shm"}) {
        const QFileInfo info(file);
        QVERIFY2(info.exists(), qPrintable(file));
        // Any group or other read or write bit left after the mask fails the comparison with the
        // empty permission set.
        QCOMPARE(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFileDevice::Permissions());
    }
}

QTEST_GUILESS_MAIN(AccessTest)
#include "access_test.moc"
