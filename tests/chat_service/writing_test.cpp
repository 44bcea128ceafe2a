// Sends and changes against a dev server, each checked by reading the row back on the server:
// the payload of every kind, the silent and failing paths without a stored user, the owner
// checks, pins with their history, and clearing.

#include <QtTest>

#include "chat_fixture.h"

#include "nelvik/core/errors.h"
#include "services/chat_service.h"
#include "services/crypto_service.h"

using namespace nelvik::app;
using nelvik::test::await;
using nelvik::test::ChatFixture;
using namespace std::chrono_literals;

namespace {
// Drives ChatService against a dev server that ChatFixture builds fresh for each test, with a
// direct room of alice and bob made in init. Each change is checked by reading the stored row back
// through the fixture, not by trusting what the service returns. Rows by bob are inserted straight
// on the server by bobMessage, while the service sends as alice, whose profile fields
// checkSenderColumns expects. errorMessage turns a thrown nelvik::Error into its message so
// failures compare as text, and decrypt reads encrypted columns. Within a test the steps depend on
// each other, as with pin, unpin and re-pin building up the pin history.
QString errorMessage(const std::function<void()>& call)
{
    try {
        call();
    } catch (const nelvik::Error& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

QString decrypt(const QJsonValue& v)
{
    // A non-string value such as a null column is handed over as an empty string.
    return CryptoService::instance().decrypt(v.toString());
}

// Columns that no send writes: they keep the server's defaults.
const QStringList kUntouched{"file_mime_type", "is_edited", "is_deleted", "is_pinned", "pinned_at", "updated_at"};
} // namespace

class TestWriting : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // A fresh fixture per test means no rows, rooms or request log carry over between tests.
        _f = std::make_unique<ChatFixture>();
        _room = _f->server().createRoom("direct", "", {_f->aliceId(), _f->bobId()});
    }
    void cleanup() { _f.reset(); }

    void textRow();
    void replyQuotes_data();
    void replyQuotes();
    void replyToMissingMessage();
    void stickerPhotoVoiceFileRows();
    void withoutStoredUser();
    void editChecksOwner();
    void editCaptionKeepsUrl();
    void deleteChecksOwner();
    void pinAndUnpin();
    void pinOfAnotherRoom();
    void changesTheServerSkipsFail_data();
    void changesTheServerSkipsFail();
    void clearing();
    void backendErrorsAreWrapped();

private:
    // Bypasses the service: the row is inserted by bob straight on the server with the given
    // columns plus his display name, and the first returned id is the new row's.
    QString bobMessage(const QJsonObject& extra)
    {
        QJsonObject row = extra;
        row.insert("sender_name", "Боб");
        return _f->server().insertMessages(_room, _f->bobId(), QJsonArray{row}).first();
    }
    // These fields come from alice's stored profile; created_at can only be checked for being a
    // parsable Timestamp, as the server sets its value.
    void checkSenderColumns(const QJsonObject& row)
    {
        QCOMPARE(row.value("room_id").toString(), _room);
        QCOMPARE(row.value("profile_id").toString(), _f->aliceId());
        QCOMPARE(row.value("sender_name").toString(), u"Алиса"_qs);
        QCOMPARE(row.value("sender_tag").toString(), QStringLiteral("alice"));
        QCOMPARE(row.value("sender_avatar").toString(), QStringLiteral("http://127.0.0.1/a.png"));
        const QString created = row.value("created_at").toString();
        QVERIFY2(Timestamp::parse(created), qPrintable(created));
    }
    std::unique_ptr<ChatFixture> _f;
    QString _room;
};

void TestWriting::textRow()
{
    ChatService service;
    const auto id = await(service.sendMessage(_room, QStringLiteral("Привет, Боб")));
    QVERIFY(id);
    const QJsonObject row = _f->messageRow(*id);
    checkSenderColumns(row);
    // The stored text must differ from the plain text and still decrypt back to it, so the text
    // went to the server encrypted.
    QVERIFY(row.value("encrypted_content").toString() != u"Привет, Боб"_qs);
    QCOMPARE(decrypt(row.value("encrypted_content")), u"Привет, Боб"_qs);
    QCOMPARE(row.value("encrypted_content_type").toString(), QStringLiteral("text/plain"));
    QVERIFY(row.value("reply_to_id").isNull());
    for (const QString& column : kUntouched)
        QVERIFY2(row.value(column).isNull() || row.value(column) == QJsonValue(false), qPrintable(column));
}

void TestWriting::replyQuotes_data()
{
    QTest::addColumn<QJsonObject>("replied");
    QTest::addColumn<QString>("quote");
    QTest::addColumn<QString>("author");
    // Values starting with "enc:" are encrypted on insert by replyQuotes, so the expected quote is
    // the plain text after that prefix.
    QTest::newRow("text is quoted in clear") << QJsonObject{{"encrypted_content", "enc:исходный"}} << u"исходный"_qs << u"Боб"_qs;
    // A sticker row is quoted by a photo label, not by its URL.
    QTest::newRow("sticker quotes a photo label")
        << QJsonObject{{"is_image", true}, {"encrypted_content", "http://g/s.gif"}, {"encrypted_content_type", "sticker"}}
        << u"📷 Фото"_qs << u"Боб"_qs;
    // A file row's content is stored in clear, so it is quoted exactly as stored.
    QTest::newRow("file keeps its clear text") << QJsonObject{{"is_file", true}, {"encrypted_content", u"📎 a.pdf"_qs}}
                                               << u"📎 a.pdf"_qs << u"Боб"_qs;
    QTest::newRow("voice quotes its placeholder")
        << QJsonObject{{"is_voice", true}, {"encrypted_content", "enc:voice_message_1"}} << "voice_message_1" << u"Боб"_qs;
    // A null sender_name replaces the default "Боб" from replyQuotes, and the service then names
    // the author "Пользователь".
    QTest::newRow("author without name") << QJsonObject{{"encrypted_content", "x"}, {"sender_name", QJsonValue::Null}} << "x"
                                         << u"Пользователь"_qs;
}

void TestWriting::replyQuotes()
{
    QFETCH(QJsonObject, replied);
    QFETCH(QString, quote);
    QFETCH(QString, author);
    QJsonObject row{{"sender_name", "Боб"}};
    // For example, "enc:исходный" is cut by four characters and stored as the server's cipher of
    // "исходный"; other values, nulls included, are inserted as given and may override
    // sender_name.
    for (auto it = replied.begin(); it != replied.end(); ++it) {
        const bool enc = it.value().isString() && it.value().toString().startsWith("enc:");
        row.insert(it.key(), enc ? QJsonValue(_f->server().encryptText(it.value().toString().mid(4))) : it.value());
    }
    const QString target = _f->server().insertMessages(_room, _f->bobId(), QJsonArray{row}).first();
    ChatService service;
    const auto id = await(service.sendReplyMessage(_room, QStringLiteral("ответ"), target));
    QVERIFY(id);
    const QJsonObject sent = _f->messageRow(*id);
    checkSenderColumns(sent);
    QCOMPARE(decrypt(sent.value("encrypted_content")), u"ответ"_qs);
    QCOMPARE(sent.value("reply_to_id").toString(), target);
    // The quote and the author's name are copied into the reply row itself, along with the replied
    // id.
    QCOMPARE(sent.value("reply_to_content").toString(), quote);
    QCOMPARE(sent.value("reply_to_sender").toString(), author);
}

void TestWriting::replyToMissingMessage()
{
    // Clearing the room deletes the target, so the reply must fail on its lookup.
    const QString target = bobMessage({{"encrypted_content", "x"}});
    ChatService service;
    await(service.clearChatHistory(_room));
    _f->server().clearRequestLog();
    QCOMPARE(errorMessage([&] { (void)await(service.sendReplyMessage(_room, "a", target)); }), u"Сообщение не найдено"_qs);
    // The log was reset just before, so zero POSTs proves the failed reply never tried an insert.
    QCOMPARE(_f->server().countRequests("POST", "/rest/v1/messages"), 0);
}

void TestWriting::stickerPhotoVoiceFileRows()
{
    ChatService service;
    // The five sends run in a fixed order, so ordering the rows by created_at maps them to rows 0
    // to 4.
    await(service.sendStickerMessage(_room, QStringLiteral("https://media.gifhost.test/s.gif")));
    await(service.sendPhotoMessage(_room, QStringLiteral("http://h/p1.jpg"), QString()));
    await(service.sendPhotoMessage(_room, QStringLiteral("http://h/p2.png"), QStringLiteral("   ")));
    await(service.sendVoiceMessage(_room, QStringLiteral("http://h/v.m4a"), 2900ms, QStringLiteral("ENCRYPTED")));
    const QString fileId = await(service.sendFileMessage(_room, QStringLiteral("http://h/f.pdf"), u"Отчёт.pdf"_qs, 1234567));

    QUrlQuery q;
    q.addQueryItem("room_id", "eq." + _room);
    q.addQueryItem("order", "created_at.asc");
    const QJsonArray rows = _f->server().selectRows("messages", q);
    QCOMPARE(rows.size(), 5);
    const QJsonObject sticker = rows.at(0).toObject();
    checkSenderColumns(sticker);
    QCOMPARE(sticker.value("encrypted_content").toString(), QStringLiteral("https://media.gifhost.test/s.gif"));
    QCOMPARE(sticker.value("encrypted_content_type").toString(), QStringLiteral("sticker"));
    QCOMPARE(sticker.value("is_image"), QJsonValue(true));

    const QJsonObject photo = rows.at(1).toObject();
    QCOMPARE(photo.value("encrypted_content").toString(), QStringLiteral("http://h/p1.jpg"));
    QCOMPARE(photo.value("encrypted_content_type").toString(), QStringLiteral("image/jpeg"));
    QVERIFY(photo.value("image_caption").isNull());
    const QJsonObject blanks = rows.at(2).toObject();
    QCOMPARE(blanks.value("encrypted_content_type").toString(), QStringLiteral("image/jpeg")); // whatever the format
    // A caption of blanks only is still stored and encrypted, while an empty caption leaves the
    // column null.
    QCOMPARE(decrypt(blanks.value("image_caption")), QStringLiteral("   "));

    const QJsonObject voice = rows.at(3).toObject();
    // Voice content is stored exactly as passed, without encryption by the service, and gets no
    // content type.
    QCOMPARE(voice.value("encrypted_content").toString(), QStringLiteral("ENCRYPTED"));
    QVERIFY(voice.value("encrypted_content_type").isNull());
    QCOMPARE(voice.value("is_voice"), QJsonValue(true));
    QCOMPARE(voice.value("voice_url").toString(), QStringLiteral("http://h/v.m4a"));
    // 2900 ms is stored as 2, so the duration is cut down to whole seconds, not rounded.
    QCOMPARE(voice.value("voice_duration").toInt(), 2);

    const QJsonObject file = rows.at(4).toObject();
    QCOMPARE(file.value("id").toString(), fileId);
    // The file row's content is the clip emoji and the name in clear, the same form replyQuotes
    // expects to quote from file rows.
    QCOMPARE(file.value("encrypted_content").toString(), u"📎 Отчёт.pdf"_qs);
    QVERIFY(file.value("encrypted_content_type").isNull());
    QCOMPARE(file.value("is_file"), QJsonValue(true));
    QCOMPARE(file.value("file_url").toString(), QStringLiteral("http://h/f.pdf"));
    QCOMPARE(file.value("file_name").toString(), u"Отчёт.pdf"_qs);
    // JSON numbers read back as doubles, hence the comparison with 1234567.0.
    QCOMPARE(file.value("file_size").toDouble(), 1234567.0);
    QVERIFY(file.value("file_mime_type").isNull());
}

void TestWriting::withoutStoredUser()
{
    // Without a stored user, plain, sticker and photo sends return quietly (sendMessage with no
    // id), while reply, voice and file sends throw; the log is cleared first so the counts cover
    // only these calls.
    _f->storeUser(std::nullopt);
    _f->server().clearRequestLog();
    ChatService service;
    QVERIFY(!await(service.sendMessage(_room, "a")));
    await(service.sendStickerMessage(_room, "http://s"));
    await(service.sendPhotoMessage(_room, "http://p", "c"));
    QCOMPARE(_f->server().countRequests("*", "/rest/v1/"), 0);
    QCOMPARE(errorMessage([&] { (void)await(service.sendReplyMessage(_room, "a", "x")); }), u"Пользователь не авторизован"_qs);
    QCOMPARE(errorMessage([&] { await(service.sendVoiceMessage(_room, "http://v", 1s, "e")); }),
             u"Пользователь не авторизован"_qs);
    // The file send wraps its own wording in its error prefix, unlike the reply and voice sends.
    QCOMPARE(errorMessage([&] { (void)await(service.sendFileMessage(_room, "http://f", "f", 1)); }),
             u"Ошибка отправки файла: Exception: Не авторизован"_qs);
    QCOMPARE(_f->server().countRequests("*", "/rest/v1/"), 0);
}

void TestWriting::editChecksOwner()
{
    ChatService service;
    const QString mine = *await(service.sendMessage(_room, "было"));
    const QString theirs = bobMessage({{"encrypted_content", "чужое"}});
    // The last argument is false, so the text itself is edited; the row then also gets is_edited
    // and an updated_at.
    await(service.editMessage(mine, QStringLiteral("стало"), _f->aliceId(), false));
    const QJsonObject row = _f->messageRow(mine);
    QCOMPARE(decrypt(row.value("encrypted_content")), u"стало"_qs);
    QCOMPARE(row.value("is_edited"), QJsonValue(true));
    QVERIFY(Timestamp::parse(row.value("updated_at").toString()));

    // Alice may not edit bob's row, and his stored text stays as it was.
    QCOMPARE(errorMessage([&] { await(service.editMessage(theirs, "x", _f->aliceId(), false)); }),
             u"Нельзя редактировать чужое сообщение"_qs);
    QCOMPARE(_f->messageRow(theirs).value("encrypted_content").toString(), QStringLiteral("чужое"));
    // An unknown id fails on lookup, before any owner check could run.
    QCOMPARE(errorMessage([&] { await(service.editMessage("no-such-id", "x", _f->aliceId(), false)); }),
             u"Сообщение не найдено"_qs);
}

void TestWriting::editCaptionKeepsUrl()
{
    ChatService service;
    await(service.sendPhotoMessage(_room, QStringLiteral("http://h/p.jpg"), QStringLiteral("старая")));
    QUrlQuery q;
    q.addQueryItem("room_id", "eq." + _room);
    // The photo is the only row in this room, so the first row's id is its id.
    const QString id = _f->server().selectRows("messages", q).first().toObject().value("id").toString();
    // With the flag set, the new text goes encrypted into image_caption, and the photo URL in
    // encrypted_content stays.
    await(service.editMessage(id, QStringLiteral("новая"), _f->aliceId(), true));
    const QJsonObject row = _f->messageRow(id);
    QCOMPARE(row.value("encrypted_content").toString(), QStringLiteral("http://h/p.jpg"));
    QCOMPARE(decrypt(row.value("image_caption")), u"новая"_qs);
}

void TestWriting::deleteChecksOwner()
{
    ChatService service;
    const QString mine = *await(service.sendMessage(_room, "моё"));
    const QString theirs = bobMessage({{"encrypted_content", "чужое"}});
    // The owner check refuses the delete, and bob's row is still there afterwards.
    QCOMPARE(errorMessage([&] { await(service.deleteMessage(theirs, _f->aliceId())); }), u"Нельзя удалить чужое сообщение"_qs);
    QVERIFY(!_f->messageRow(theirs).isEmpty());
    await(service.deleteMessage(mine, _f->aliceId()));
    QVERIFY(_f->messageRow(mine).isEmpty()); // removed, not marked
    // A second delete of the same id finds no row, so it fails as not found.
    QCOMPARE(errorMessage([&] { await(service.deleteMessage(mine, _f->aliceId())); }), u"Сообщение не найдено"_qs);
}

void TestWriting::pinAndUnpin()
{
    ChatService service;
    const QString id = bobMessage({{"encrypted_content", "важное"}});
    // Alice pins bob's message, so pinning is not limited to the author.
    await(service.pinMessage(id, _room, _f->aliceId()));
    QJsonObject row = _f->messageRow(id);
    QCOMPARE(row.value("is_pinned"), QJsonValue(true));
    QVERIFY(Timestamp::parse(row.value("pinned_at").toString()));
    // Unpinning and pinning again as bob makes a second history row with a different pinned_by.
    await(service.unpinMessage(id, _room));
    await(service.pinMessage(id, _room, _f->bobId()));

    QJsonArray history = _f->rows("pinned_messages_history", "message_id", id);
    // Each pin adds one history row in pin order; unpinning stamps those rows instead of removing
    // them.
    QCOMPARE(history.size(), 2);
    QCOMPARE(history.at(0).toObject().value("room_id").toString(), _room);
    QCOMPARE(history.at(0).toObject().value("pinned_by").toString(), _f->aliceId());
    QCOMPARE(history.at(1).toObject().value("pinned_by").toString(), _f->bobId());

    await(service.unpinMessage(id, _room));
    row = _f->messageRow(id);
    QCOMPARE(row.value("is_pinned"), QJsonValue(false));
    QVERIFY(row.value("pinned_at").isNull());
    history = _f->rows("pinned_messages_history", "message_id", id);
    for (const QJsonValue& h : history)
        QVERIFY(Timestamp::parse(h.toObject().value("unpinned_at").toString())); // both stamped
    // After the final unpin the room reports no pinned messages.
    QVERIFY(await(service.getPinnedMessages(_room)).isEmpty());
}

void TestWriting::pinOfAnotherRoom()
{
    const QString other = _f->server().createRoom("group", "Другая", {_f->aliceId()});
    const QString id = bobMessage({{"encrypted_content", "x"}});
    ChatService service;
    // The message exists but belongs to _room, so pinning it by another room fails as not found.
    QCOMPARE(errorMessage([&] { await(service.pinMessage(id, other, _f->aliceId())); }), u"Сообщение не найдено"_qs);
    // The failed pin leaves neither a history row nor a changed flag.
    QVERIFY(_f->rows("pinned_messages_history", "message_id", id).isEmpty());
    QCOMPARE(_f->messageRow(id).value("is_pinned"), QJsonValue(false));
}

// The stored user may differ from the backend session's: the session then cannot even read the
// row (a room it is not in), and the server's rules skip it without an error. The service must
// see that nothing changed.
void TestWriting::changesTheServerSkipsFail_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("error");
    QTest::newRow("edit") << "edit" << u"Сообщение не найдено"_qs;
    QTest::newRow("delete") << "delete" << u"Сообщение не найдено"_qs;
    QTest::newRow("pin") << "pin" << u"Сообщение не найдено"_qs;
    QTest::newRow("unpin") << "unpin" << u"Сообщение не найдено"_qs;
}

void TestWriting::changesTheServerSkipsFail()
{
    QFETCH(QString, operation);
    QFETCH(QString, error);
    // A room of bob's without alice, whose session is the one the client holds.
    const QString vera = _f->server().createUser("vera", "secret1", u"Вера"_qs);
    const QString room = _f->server().createRoom("direct", "", {_f->bobId(), vera});
    const QString id = _f->server()
                           .insertMessages(room, _f->bobId(),
                                           QJsonArray{QJsonObject{{"encrypted_content", "его"}, {"is_pinned", true}}})
                           .first();
    // The stored user becomes bob while the backend session stays alice's, so the service acts as
    // bob through a session outside vera's room.
    _f->storeUser(_f->bobId());
    ChatService service;
    // The four calls are listed in the order of names, so each data row picks its call by index.
    const std::function<void()> calls[] = {
        [&] { await(service.editMessage(id, "x", _f->bobId(), false)); },
        [&] { await(service.deleteMessage(id, _f->bobId())); },
        [&] { await(service.pinMessage(id, room, _f->bobId())); },
        [&] { await(service.unpinMessage(id, room)); },
    };
    const QStringList names{"edit", "delete", "pin", "unpin"};
    // Each call must report not found even though the server skipped the change without an error.
    QCOMPARE(errorMessage(calls[names.indexOf(operation)]), error);
    const QJsonObject row = _f->messageRow(id);
    // The row keeps its text and pin flag, and no history row appears, so nothing was written.
    QCOMPARE(row.value("encrypted_content").toString(), QStringLiteral("его"));
    QCOMPARE(row.value("is_pinned"), QJsonValue(true));
    QVERIFY(_f->rows("pinned_messages_history", "message_id", id).isEmpty());
}

void TestWriting::clearing()
{
    const QString other = _f->server().createRoom("group", "Другая", {_f->aliceId()});
    // This overload inserts a count of generated rows: five in this room and two in the other.
    _f->server().insertMessages(_room, _f->bobId(), 5);
    _f->server().insertMessages(other, _f->aliceId(), 2);
    ChatService service;
    await(service.clearChatHistory(_room));
    QVERIFY(_f->rows("messages", "room_id", _room).isEmpty());
    // Clearing is limited to the given room; the other room keeps both of its rows.
    QCOMPARE(_f->rows("messages", "room_id", other).size(), 2);
    await(service.clearChatHistory(_room)); // an empty room clears fine
}

void TestWriting::backendErrorsAreWrapped()
{
    ChatService service;
    // The next DELETE on messages is made to answer 500 with "disk full", which clearChatHistory
    // wraps in its own prefix.
    _f->server().injectRequestFault({.method = "DELETE", .pathPrefix = "/rest/v1/messages", .status = 500,
                                     .message = "disk full"});
    QCOMPARE(errorMessage([&] { await(service.clearChatHistory(_room)); }), u"Ошибка очистки истории: Exception: disk full"_qs);
    // The fault is set again for the POST, and the file send wraps it with its own prefix.
    _f->server().injectRequestFault({.method = "POST", .pathPrefix = "/rest/v1/messages", .status = 500,
                                     .message = "disk full"});
    QCOMPARE(errorMessage([&] { (void)await(service.sendFileMessage(_room, "http://f", "f.txt", 3)); }),
             u"Ошибка отправки файла: Exception: disk full"_qs);
    // Other sends pass the backend's error unchanged; a failed insert leaves no row.
    _f->server().injectRequestFault({.method = "POST", .pathPrefix = "/rest/v1/messages", .status = 500,
                                     .message = "disk full"});
    QCOMPARE(errorMessage([&] { (void)await(service.sendMessage(_room, "a")); }), QStringLiteral("disk full"));
    QVERIFY(_f->rows("messages", "room_id", _room).isEmpty());
    // Pin failures are passed on after the log line.
    const QString id = bobMessage({{"encrypted_content", "x"}});
    _f->server().injectRequestFault({.method = "POST", .pathPrefix = "/rest/v1/pinned_messages_history",
                                     .status = 403, .message = "denied"});
    QCOMPARE(errorMessage([&] { await(service.pinMessage(id, _room, _f->aliceId())); }), QStringLiteral("denied"));
}

QTEST_MAIN(TestWriting)
#include "writing_test.moc"
