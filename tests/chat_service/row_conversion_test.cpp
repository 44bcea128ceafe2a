// Turning `messages` rows into messages: the display, live, stored and preview rules, and the
// chat list's order. No server: rows are written here as the backend returns them.

#include "services/chat_service.h"
#include "services/crypto_service.h"
#include "services/message_row_converter.h"

#include "nelvik/core/errors.h"
#include "nelvik/core/settings.h"

#include <QJsonDocument>
#include <QTest>

using namespace nelvik::app;

// Registers QJsonObject as a metatype so it can be a QTest data column read with QFETCH.
Q_DECLARE_METATYPE(QJsonObject)

namespace {

// The one process-wide cipher, used both to encrypt test cells and to convert rows.
CryptoService& cipher()
{
    return CryptoService::instance();
}

void initCipher()
{
    // auto deduces a value type, so this is a local copy; the changes take effect only through
    // setInstance below.
    auto settings = nelvik::InstallationSettings::instance();
    settings.set(QString::fromLatin1(nelvik::InstallationSettings::kCipherKey),
                 QString::fromLatin1(QByteArray(32, '\x2a').toBase64()));
    // This default GIF URL sets the host that the preview rules treat as a sticker source.
    settings.set(QString::fromLatin1(nelvik::InstallationSettings::kDefaultGifUrl),
                 QStringLiteral("https://media.gifhost.test/default.gif"));
    nelvik::InstallationSettings::setInstance(settings);
    // A reset is needed so that init reads the key just written instead of keeping earlier state.
    cipher().resetForTesting();
    // init() finishes without suspending; the task is done when it returns.
    cipher().init().detach();
    QVERIFY(cipher().initialized());
}

// The signed-in user; rows whose profile_id is "me" count as own.
User me()
{
    User u;
    u.id = QStringLiteral("me");
    u.name = QStringLiteral("Я");
    u.username = QStringLiteral("me_tag");
    return u;
}

// A valid row by another sender, carrying copies of that sender's name, tag and avatar. insert
// replaces existing keys, so extra can override any field, for example a numeric room_id.
QJsonObject base(QJsonObject extra = {})
{
    QJsonObject row{{"id", "m1"},
                    {"room_id", "r1"},
                    {"profile_id", "other"},
                    {"created_at", "2026-03-01T12:00:00.123456"},
                    {"sender_name", "Копия имени"},
                    {"sender_tag", "copy_tag"},
                    {"sender_avatar", "http://h/copy.png"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

// An embedded profile whose id matches the base row's profile_id. name and tag may be passed as
// null.
QJsonObject profile(QJsonValue name, QJsonValue tag = "prof_tag")
{
    return QJsonObject{{"id", "other"}, {"name", name}, {"tag", tag}, {"avatar_url", "http://h/prof.png"}};
}

} // namespace

class TestRowConversion : public QObject {
    Q_OBJECT
private slots:
    // Runs once before all slots, so every row below is converted with one set-up cipher.
    void initTestCase() { initCipher(); }

    void displayContent_data();
    void displayContent();
    void displaySender_data();
    void displaySender();
    void displayFields();
    void malformedRows_data();
    void malformedRows();
    void withoutCipher();
    void storedConversion();
    void liveConversion();
    void preview_data();
    void preview();
    void legacyUrlReplacement();
    void sortChats();
    void payload();
};

// Encrypted cells are written as "enc:<text>" in the table and encrypted before use.
static QJsonObject encryptCells(QJsonObject row)
{
    // Only string cells that start with the prefix are changed; mid(4) drops the four characters
    // of "enc:". Other strings stay plain, which is how the plain-text fallback rows are built.
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (it.value().isString() && it.value().toString().startsWith(QLatin1String("enc:")))
            it.value() = cipher().encrypt(it.value().toString().mid(4));
    }
    return row;
}

void TestRowConversion::displayContent_data()
{
    QTest::addColumn<QJsonObject>("row");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("caption"); // "<none>" for no caption

    QTest::newRow("text is decrypted") << base({{"encrypted_content", "enc:Привет"}}) << u"Привет"_qs << "<none>";
    // A text that is not ciphertext is shown as it is while the cipher is set up.
    QTest::newRow("plain text shows unchanged") << base({{"encrypted_content", "hello there"}}) << "hello there" << "<none>";
    QTest::newRow("null text is empty") << base({{"encrypted_content", QJsonValue::Null}}) << "" << "<none>";
    QTest::newRow("empty text is empty") << base({{"encrypted_content", ""}}) << "" << "<none>";
    // A body that is not a string gives the decryption-error marker.
    QTest::newRow("non-text body") << base({{"encrypted_content", 42}}) << u"[Ошибка расшифровки]"_qs << "<none>";
    QTest::newRow("photo keeps its URL, caption decrypted")
        << base({{"is_image", true}, {"encrypted_content", "http://h/p.jpg"}, {"image_caption", "enc:Закат"}})
        << "http://h/p.jpg" << u"Закат"_qs;
    QTest::newRow("photo with empty caption has none")
        << base({{"is_image", true}, {"encrypted_content", "http://h/p.jpg"}, {"image_caption", ""}})
        << "http://h/p.jpg" << "<none>";
    QTest::newRow("photo with plain caption shows it")
        << base({{"is_image", true}, {"encrypted_content", "http://h/p.jpg"}, {"image_caption", "just words"}})
        << "http://h/p.jpg" << "just words";
    // is_image takes precedence over is_file.
    QTest::newRow("image and file at once is a picture")
        << base({{"is_image", true}, {"is_file", true}, {"file_name", "a.pdf"}, {"encrypted_content", "http://h/p.jpg"}})
        << "http://h/p.jpg" << "<none>";
    QTest::newRow("file preview") << base({{"is_file", true}, {"file_name", "a.pdf"}, {"encrypted_content", "x"}})
                                  << u"📎 a.pdf"_qs << "<none>";
    // A file without a name gets the generic file word after the clip sign.
    QTest::newRow("file without name") << base({{"is_file", true}}) << u"📎 Файл"_qs << "<none>";
    // A voice row shows a fixed label whatever its body decrypts to.
    QTest::newRow("voice preview") << base({{"is_voice", true}, {"encrypted_content", "enc:voice_message_1"}})
                                   << u"🎤 Голосовое сообщение"_qs << "<none>";
}

void TestRowConversion::displayContent()
{
    QFETCH(QJsonObject, row);
    QFETCH(QString, content);
    QFETCH(QString, caption);
    // Cells marked "enc:" are encrypted first, so the converter sees real ciphertext.
    const Message m = MessageRowConverter::display(encryptCells(row), cipher(), me());
    QCOMPARE(m.content, content);
    QCOMPARE(m.imageCaption.value_or(QStringLiteral("<none>")), caption);
}

void TestRowConversion::displaySender_data()
{
    QTest::addColumn<QJsonObject>("row");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("avatar");

    // A profile that is present beats the row's copies for name, tag and avatar.
    QTest::newRow("embedded profile wins") << base({{"profiles", profile("Проф")}}) << "other" << u"Проф"_qs
                                           << "prof_tag" << "http://h/prof.png";
    // A profile with a null name gives the generic user name and an empty tag. The row's copied
    // name is not used, but the profile's avatar still is.
    QTest::newRow("profile without name ignores sender_name")
        << base({{"profiles", profile(QJsonValue::Null, QJsonValue::Null)}}) << "other" << u"Пользователь"_qs << ""
        << "http://h/prof.png";
    // Only when the profile is null do the row's copied fields fill the sender.
    QTest::newRow("no profile: row's copy") << base({{"profiles", QJsonValue::Null}}) << "other"
                                            << u"Копия имени"_qs << "copy_tag" << "http://h/copy.png";
    QTest::newRow("no profile, no copy")
        << base({{"sender_name", QJsonValue::Null}, {"sender_tag", QJsonValue::Null}, {"sender_avatar", QJsonValue::Null}})
        << "other" << u"Пользователь"_qs << "" << "<none>";
    // For an own row the embedded profile is ignored. The sender is me(), which has no avatar.
    QTest::newRow("own row carries the signed-in user")
        << base({{"profile_id", "me"}, {"profiles", profile("Другое")}}) << "me" << u"Я"_qs << "me_tag" << "<none>";
}

void TestRowConversion::displaySender()
{
    QFETCH(QJsonObject, row);
    QFETCH(QString, id);
    QFETCH(QString, name);
    QFETCH(QString, tag);
    QFETCH(QString, avatar);
    const Message m = MessageRowConverter::display(row, cipher(), me());
    QVERIFY(m.sender);
    QCOMPARE(m.sender->id, id);
    QCOMPARE(m.sender->name, name);
    QCOMPARE(m.sender->username, tag);
    QCOMPARE(m.sender->avatarUrl.value_or(QStringLiteral("<none>")), avatar);
    // isMine holds exactly when the sender id is the signed-in user's.
    QCOMPARE(m.isMine, id == QLatin1String("me"));
}

void TestRowConversion::displayFields()
{
    const Message m = MessageRowConverter::display(
        base({{"is_voice", true}, {"voice_url", "http://h/v.m4a"}, {"voice_duration", 7}, {"reply_to_id", "m0"},
              {"reply_to_content", "цитата"}, {"reply_to_sender", "Боб"}, {"file_size", 12345},
              {"file_mime_type", "audio/m4a"}, {"is_edited", true}, {"is_deleted", QJsonValue::Null},
              {"is_pinned", true}}),
        cipher(), me());
    QCOMPARE(m.id, QStringLiteral("m1"));
    QCOMPARE(m.roomId, QStringLiteral("r1"));
    QCOMPARE(m.createdAt, Timestamp::parse(QStringLiteral("2026-03-01T12:00:00.123456")).value());
    // The time keeps its microseconds: .123456 leaves 456 past the whole millisecond.
    QCOMPARE(m.createdAt.subMillisecondMicros(), 456);
    QCOMPARE(m.voiceUrl.value(), QStringLiteral("http://h/v.m4a"));
    QCOMPARE(m.voiceDuration.value(), 7);
    QCOMPARE(m.replyToId.value(), QStringLiteral("m0"));
    QCOMPARE(m.replyToContent.value(), u"цитата"_qs);
    QCOMPARE(m.replyToSender.value(), u"Боб"_qs);
    QCOMPARE(m.fileSize.value(), qint64(12345));
    QCOMPARE(m.fileMimeType.value(), QStringLiteral("audio/m4a"));
    QVERIFY(m.isEdited);
    // A null is_deleted reads as false rather than failing.
    QVERIFY(!m.isDeleted);
    QVERIFY(m.isPinned);
    // Flags that are missing from the row read as false.
    QVERIFY(!m.isImage && !m.isFile && !m.isSticker);
}

void TestRowConversion::malformedRows_data()
{
    QTest::addColumn<QJsonObject>("row");
    QJsonObject noId = base();
    noId.remove("id");
    QTest::newRow("missing id") << noId;
    QTest::newRow("numeric room id") << base({{"room_id", 5}});
    QTest::newRow("null profile id") << base({{"profile_id", QJsonValue::Null}});
    QTest::newRow("null created_at") << base({{"created_at", QJsonValue::Null}});
    QTest::newRow("unparsable time") << base({{"created_at", "yesterday"}});
    // Types are checked strictly: a fractional duration, a numeric string, text in place of a
    // boolean, a number for is_image, or a numeric profile id each make the row invalid.
    QTest::newRow("fractional duration") << base({{"is_voice", true}, {"voice_duration", 2.5}});
    QTest::newRow("textual file size") << base({{"is_file", true}, {"file_size", "100"}});
    QTest::newRow("flag as text") << base({{"is_pinned", "true"}});
    QTest::newRow("is_image as number") << base({{"is_image", 1}});
    QTest::newRow("profile id not text") << base({{"profiles", QJsonObject{{"id", 3}, {"name", "x"}}}});
}

void TestRowConversion::malformedRows()
{
    QFETCH(QJsonObject, row);
    // Each malformed row throws nelvik::Error rather than being patched up.
    QVERIFY_THROWS_EXCEPTION(nelvik::Error, MessageRowConverter::display(row, cipher(), me()));
}

void TestRowConversion::withoutCipher()
{
    // The ciphertexts are made while the cipher is still set up, before the reset below.
    const QJsonObject text = base({{"encrypted_content", cipher().encrypt(QStringLiteral("секрет"))}});
    const QJsonObject plain = base({{"encrypted_content", "plain"}});
    const QJsonObject photo = base({{"is_image", true}, {"encrypted_content", "http://h/p.jpg"},
                                    {"image_caption", cipher().encrypt(QStringLiteral("подпись"))}});
    const QJsonObject file = base({{"is_file", true}, {"file_name", "a.txt"}});
    const QJsonObject empty = base({{"encrypted_content", ""}});
    cipher().resetForTesting();
    // The scope guard restores the cipher when the slot returns, including an early return from a
    // failed check, so later slots see it set up.
    const auto restore = qScopeGuard([] { initCipher(); });

    QCOMPARE(MessageRowConverter::display(text, cipher(), me()).content, u"[Ошибка расшифровки]"_qs);
    // Without a cipher even plain text gives the error marker, unlike the same row with a cipher.
    QCOMPARE(MessageRowConverter::display(plain, cipher(), me()).content, u"[Ошибка расшифровки]"_qs);
    // An empty body stays empty with no cipher.
    QCOMPARE(MessageRowConverter::display(empty, cipher(), me()).content, QString());
    const Message p = MessageRowConverter::display(photo, cipher(), me());
    QCOMPARE(p.content, QStringLiteral("http://h/p.jpg"));
    // The caption is returned as stored ciphertext instead of the error marker.
    QCOMPARE(p.imageCaption.value(), photo.value("image_caption").toString()); // stored caption unchanged
    // The file label needs no decryption.
    QCOMPARE(MessageRowConverter::display(file, cipher(), me()).content, u"📎 a.txt"_qs);
    // Previews of the chat list fall back to their own words.
    QCOMPARE(MessageRowConverter::previewText(text, cipher()), u"Сообщение"_qs);
    // Without a cipher the photo preview drops its caption and uses the generic photo label.
    QCOMPARE(MessageRowConverter::previewText(photo, cipher()), u"📷 Фото"_qs);
}

void TestRowConversion::storedConversion()
{
    const QString payload = cipher().encrypt(QStringLiteral("текст"));
    const QString captionPayload = cipher().encrypt(QStringLiteral("подпись"));
    // Someone else's row whose profile has no name: the row's copied name fills in.
    const Message other = MessageRowConverter::stored(
        base({{"encrypted_content", payload}, {"profiles", profile(QJsonValue::Null, QJsonValue::Null)}}),
        QStringLiteral("me"));
    // The stored form keeps content encrypted.
    QCOMPARE(other.content, payload);
    QCOMPARE(other.sender->id, QStringLiteral("other"));
    // Unlike display, stored fills a nameless profile's name and tag from the row copy, while the
    // avatar still comes from the profile.
    QCOMPARE(other.sender->name, u"Копия имени"_qs);
    QCOMPARE(other.sender->username, QStringLiteral("copy_tag"));
    QCOMPARE(other.sender->avatarUrl.value(), QStringLiteral("http://h/prof.png"));
    QVERIFY(!other.isMine);

    // An own row gets a sender built from the row, not a signed-in user object.
    const Message own = MessageRowConverter::stored(
        base({{"profile_id", "me"}, {"is_image", true}, {"encrypted_content", "http://h/p.jpg"},
              {"image_caption", captionPayload}}),
        QStringLiteral("me"));
    QVERIFY(own.isMine);
    QCOMPARE(own.sender->id, QStringLiteral("me"));
    // The own sender uses the row's copied name, not me()'s name.
    QCOMPARE(own.sender->name, u"Копия имени"_qs);
    // The caption also stays encrypted.
    QCOMPARE(own.imageCaption.value(), captionPayload);

    // With no current user id, no row counts as own.
    const Message file = MessageRowConverter::stored(
        base({{"is_file", true}, {"file_name", "a.pdf"}, {"encrypted_content", u"📎 a.pdf"_qs}}), std::nullopt);
    QCOMPARE(file.content, u"📎 a.pdf"_qs);
    QVERIFY(!file.isMine);
}

void TestRowConversion::liveConversion()
{
    // A realtime row: no embedded profile; marks of edits and deletions are not followed.
    const Message m = MessageRowConverter::live(
        base({{"encrypted_content", cipher().encrypt(QStringLiteral("живое"))}, {"is_edited", true},
              {"is_deleted", true}, {"is_pinned", "yes"}}),
        cipher(), me());
    QCOMPARE(m.content, u"живое"_qs);
    // Without a profile, the sender name comes from the row copy.
    QCOMPARE(m.sender->name, u"Копия имени"_qs);
    // Edited and deleted flags are dropped. is_pinned given as text reads false here instead of
    // throwing as display does.
    QVERIFY(!m.isEdited && !m.isDeleted && !m.isPinned);
    const Message own = MessageRowConverter::live(base({{"profile_id", "me"}, {"is_pinned", true}}), cipher(), me());
    QCOMPARE(own.sender->name, u"Я"_qs);
    // For an own row, a real boolean is_pinned is kept and the sender is me().
    QVERIFY(own.isPinned);
}

void TestRowConversion::preview_data()
{
    QTest::addColumn<QJsonObject>("row");
    QTest::addColumn<QString>("preview");
    QTest::newRow("file") << base({{"is_file", true}, {"file_name", "a.zip"}}) << u"📎 a.zip"_qs;
    QTest::newRow("file without name") << base({{"is_file", true}, {"file_name", QJsonValue::Null}}) << u"📎 Файл"_qs;
    // A content type of "sticker" makes the preview the sticker word.
    QTest::newRow("sticker") << base({{"is_image", true}, {"encrypted_content_type", "sticker"}, {"encrypted_content", "http://g/x.gif"}})
                             << u"Стикер"_qs;
    QTest::newRow("sticker with caption")
        << base({{"is_image", true}, {"encrypted_content_type", "image/sticker"}, {"image_caption", "enc:x"}}) << u"Стикер"_qs;
    QTest::newRow("gif host as png sticker")
        << base({{"is_image", true}, {"encrypted_content_type", "image/png"}, {"encrypted_content", "https://media.gifhost.test/a.gif"}})
        << u"Стикер"_qs;
    QTest::newRow("photo") << base({{"is_image", true}, {"encrypted_content_type", "image/jpeg"}}) << u"📷 Фото"_qs;
    QTest::newRow("photo with caption") << base({{"is_image", true}, {"image_caption", "enc:Море"}}) << u"📷 Море"_qs;
    // An empty caption leaves the camera sign and a space, whereas display treats an empty caption
    // as none.
    QTest::newRow("photo with empty caption") << base({{"is_image", true}, {"image_caption", ""}}) << u"📷 "_qs;
    QTest::newRow("voice") << base({{"is_voice", true}}) << u"🎤 Голосовое сообщение"_qs;
    QTest::newRow("text") << base({{"encrypted_content", "enc:Как дела?"}}) << u"Как дела?"_qs;
    QTest::newRow("empty text") << base({{"encrypted_content", ""}}) << "";
    QTest::newRow("null text") << base({{"encrypted_content", QJsonValue::Null}}) << "";
    // A non-string body falls back to the generic message word.
    QTest::newRow("non-text body") << base({{"encrypted_content", true}}) << u"Сообщение"_qs;
}

void TestRowConversion::preview()
{
    QFETCH(QJsonObject, row);
    QFETCH(QString, preview);
    QCOMPARE(MessageRowConverter::previewText(encryptCells(row), cipher()), preview);
}

void TestRowConversion::legacyUrlReplacement()
{
    const QJsonObject row = base({{"encrypted_content", cipher().encrypt(QStringLiteral(
                                                            "см. http://10.0.0.1:8000/storage/a и http://10.0.0.1:8000/b"))}});
    const Message m = MessageRowConverter::lastMessage(row, cipher(), QStringLiteral("other"),
                                                       QStringLiteral("http://10.0.0.1:8000"),
                                                       QStringLiteral("https://backend.test"));
    QCOMPARE(m.content, u"см. https://backend.test/storage/a и https://backend.test/b"_qs);
    QVERIFY(m.isMine);
    // The last-message form builds no sender.
    QVERIFY(!m.sender);
    // No legacy URL configured: the text stays as it is.
    const Message kept = MessageRowConverter::lastMessage(row, cipher(), std::nullopt, QString(),
                                                          QStringLiteral("https://backend.test"));
    QCOMPARE(kept.content, u"см. http://10.0.0.1:8000/storage/a и http://10.0.0.1:8000/b"_qs);
}

void TestRowConversion::sortChats()
{
    // Each chat uses its label as both id and name; seconds are scaled by one million to give
    // microseconds.
    auto chat = [](const char* name, std::optional<qint64> seconds) {
        Chat c;
        c.id = QString::fromLatin1(name);
        c.name = QString::fromUtf8(name);
        if (seconds)
            c.lastMessageTime = Timestamp::fromMicrosSinceEpoch(*seconds * 1'000'000);
        return c;
    };
    const QList<Chat> input{chat("Zeta", 100), chat("empty", std::nullopt), chat("beta", 200), chat("Alpha", 200),
                            chat("Aardvark", std::nullopt), chat("old", 1)};
    const QList<Chat> sorted = ChatService::sortChats(input);
    QStringList names;
    for (const Chat& c : sorted)
        names << c.name;
    // Same time: by lower-cased name; no time sorts last (as the epoch).
    QCOMPARE(names, QStringList({"Alpha", "beta", "Zeta", "old", "Aardvark", "empty"}));
    QCOMPARE(input.first().name, QStringLiteral("Zeta")); // the argument stays unchanged
}

void TestRowConversion::payload()
{
    // The arguments are payload, room, avatar, sender name, sender tag and user id, with no reply
    // options.
    const QJsonObject plain = ChatService::buildMessagePayload("PAYLOAD", "r1", std::nullopt, "Имя", "", "u1");
    QCOMPARE(plain.value("encrypted_content").toString(), QStringLiteral("PAYLOAD"));
    QCOMPARE(plain.value("encrypted_content_type").toString(), QStringLiteral("text/plain"));
    // An absent avatar is written as JSON null, not left out.
    QVERIFY(plain.value("sender_avatar").isNull());
    // Without reply options, none of the reply keys are written.
    QVERIFY(!plain.contains("reply_to_id") && !plain.contains("reply_to_content") && !plain.contains("reply_to_sender"));
    // created_at is filled with a parseable timestamp.
    QVERIFY(Timestamp::parse(plain.value("created_at").toString()));
    const QJsonObject reply = ChatService::buildMessagePayload("P", "r1", QStringLiteral("http://a"), "N", "t", "u1",
                                                               {.replyToId = QStringLiteral("m0")});
    QCOMPARE(reply.value("reply_to_id").toString(), QStringLiteral("m0"));
    // Only the reply fields that were given are written, so reply_to_id appears without
    // reply_to_content.
    QVERIFY(!reply.contains("reply_to_content"));
    QCOMPARE(reply.value("sender_avatar").toString(), QStringLiteral("http://a"));
}

QTEST_GUILESS_MAIN(TestRowConversion)
#include "row_conversion_test.moc"
