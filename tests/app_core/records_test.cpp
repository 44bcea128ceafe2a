// Records: copying, the edit rule, the sticker test on rows, and the written time form; local
// times read as the zone says, also in the hours its offset changes (in a zone with summer time).

#include "models/backend_schema.h"
#include "models/message.h"
#include "models/timestamp.h"

#include "nelvik/core/errors.h"
#include "nelvik/core/settings.h"

#include <QJsonObject>
#include <QTest>
#include <QTimeZone>

#include <time.h>

using namespace nelvik;
using namespace nelvik::app;

namespace {
// Base message for the tests below: a text message of the user's own with a sender, whose
// createdAt has a non-zero microsecond part (…123456) so copies can be checked to the microsecond.
Message textMessage()
{
    Message m;
    m.id = QStringLiteral("m1");
    m.roomId = QStringLiteral("r1");
    m.profileId = QStringLiteral("u1");
    m.content = QStringLiteral("привет");
    m.createdAt = Timestamp::fromMicrosSinceEpoch(1'700'000'000'123'456);
    m.isMine = true;
    m.sender = User{QStringLiteral("u1"), QStringLiteral("Аня"), QStringLiteral("anya")};
    return m;
}
} // namespace

class RecordsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Before any time is read: a zone whose offset changes twice a year.
        qputenv("TZ", "Europe/Berlin");
        // tzset makes the C library reread TZ; without it local-time conversions would keep
        // whatever zone was read earlier.
        tzset();
    }

    void localTimesReadAsTheZoneSays_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<int>("hour");
        QTest::newRow("an ordinary hour") << QDate(2026, 7, 14) << 15;
        // On this day Berlin moves from hour 2 straight to 3, so hour 2 has no local time and the
        // next rows check the hours on both sides of the gap.
        QTest::newRow("the hour before the clocks go forward") << QDate(2026, 3, 29) << 1;
        QTest::newRow("the hour that does not exist") << QDate(2026, 3, 29) << 2;
        QTest::newRow("the hour after it") << QDate(2026, 3, 29) << 3;
        // On this day hour 2 happens twice. The test takes whichever instant QDateTime picks as
        // the right one.
        QTest::newRow("the hour that comes twice") << QDate(2026, 10, 25) << 2;
        QTest::newRow("the hour after it, back in winter time") << QDate(2026, 10, 25) << 3;
    }
    void localTimesReadAsTheZoneSays()
    {
        QFETCH(QDate, day);
        QFETCH(int, hour);
        // Minute after minute, as a conversation's rows come, then back to the hour's start.
        for (const int minute : {0, 1, 17, 30, 45, 59, 0}) {
            const QTime time(hour, minute, 7);
            // Text such as "…T15:00:07.25" with no offset is read as local time; ".25" is 250 ms,
            // so the expected value is the local instant in ms times 1000 plus 250000 µs.
            const QString text = day.toString(Qt::ISODate) + QLatin1Char('T') + time.toString(Qt::ISODate) + QStringLiteral(".25");
            const QDateTime expected(day, time);
            const auto parsed = Timestamp::parse(text);
            QCOMPARE(Timestamp::parse(QLatin1Char(' ') + text), parsed);
            // In the hour that does not exist the expected QDateTime is invalid, and parse must
            // then return nothing rather than a shifted time.
            QCOMPARE(parsed.has_value(), expected.isValid());
            if (parsed)
                QCOMPARE(parsed->microsSinceEpoch(), expected.toMSecsSinceEpoch() * 1000 + 250000);
        }
    }

    void localDateAndTimeAsTheZoneSays_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("from");
        // Each zone from some hours before one of its changes to some hours after, in UTC.
        const auto utc = [](int y, int mo, int d, int h) { return QDateTime(QDate(y, mo, d), QTime(h, 0), Qt::UTC); };
        // Rows cover both directions of a one-hour change, a fixed half-hour offset, a half-hour
        // change, a zone behind UTC and an instant before the epoch.
        QTest::newRow("summer time begins") << QByteArray("Europe/Berlin") << utc(2026, 3, 28, 22);
        QTest::newRow("summer time ends") << QByteArray("Europe/Berlin") << utc(2026, 10, 24, 23);
        QTest::newRow("an offset of half an hour") << QByteArray("Asia/Kolkata") << utc(2026, 5, 1, 17);
        QTest::newRow("a change of half an hour") << QByteArray("Australia/Lord_Howe") << utc(2026, 4, 4, 11);
        QTest::newRow("behind UTC, a change inside an hour of UTC") << QByteArray("America/St_Johns") << utc(2026, 11, 1, 0);
        QTest::newRow("before the epoch") << QByteArray("Europe/Berlin") << utc(1969, 12, 31, 20);
    }
    void localDateAndTimeAsTheZoneSays()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, from);
        // TZ is switched per row and put back at the end so later tests still see Berlin.
        const QByteArray zoneBefore = qgetenv("TZ");
        qputenv("TZ", zone);
        tzset();
        // Every seven minutes and some milliseconds for eight hours: the times of one hour
        // after another, each asked about more than once.
        for (qint64 at = from.toMSecsSinceEpoch(); at < from.toMSecsSinceEpoch() + 8 * 3'600'000; at += 7 * 60'000 + 13) {
            const QDateTime expected = QDateTime::fromMSecsSinceEpoch(at);
            // The extra 999 µs must be dropped, not rounded: expected has only millisecond
            // precision, so 12:00:00.000999 must read back as 12:00:00.000.
            const auto local = Timestamp::fromMicrosSinceEpoch(at * 1000 + 999).toLocalDateAndTime();
            QVERIFY2(local.date == expected.date() && local.time == expected.time(),
                     qPrintable(expected.toString(Qt::ISODateWithMs) + QStringLiteral(" read as ")
                                + local.date.toString(Qt::ISODate) + QLatin1Char(' ') + local.time.toString(Qt::ISODateWithMs)));
        }
        qputenv("TZ", zoneBefore);
        tzset();
        // A default-constructed Timestamp has no local date.
        QVERIFY(!Timestamp().toLocalDateAndTime().date.isValid());
    }

    void copyWithReplacesOnlyGivenFields()
    {
        Message pinned = textMessage();
        pinned.isPinned = true;
        pinned.isEdited = true;
        pinned.replyToId = QStringLiteral("m0");

        // With no arguments every field is copied, including the flags and replyToId.
        const Message same = pinned.copyWith();
        QCOMPARE(same.id, pinned.id);
        QCOMPARE(same.content, pinned.content);
        QVERIFY(same.isPinned);
        QVERIFY(&same != &pinned);

        // Only the named field changes, and optional fields such as replyToId and sender are
        // carried over.
        const Message unpinned = pinned.copyWith({.isPinned = false});
        QVERIFY(!unpinned.isPinned);
        QVERIFY(unpinned.isEdited);
        QCOMPARE(unpinned.replyToId, std::optional<QString>(QStringLiteral("m0")));
        QCOMPARE(unpinned.createdAt, pinned.createdAt);
        QCOMPARE(unpinned.sender->name, QStringLiteral("Аня"));

        // The designated initializers must follow the declaration order of copyWith's argument
        // struct, so content is written before id.
        const Message sent = pinned.copyWith({.content = QStringLiteral("новое"), .id = QStringLiteral("srv-9")});
        QCOMPARE(sent.id, QStringLiteral("srv-9"));
        QCOMPARE(sent.content, QStringLiteral("новое"));
        QVERIFY(sent.isPinned);
    }

    void canEditText_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QVariant>("caption");
        QTest::addColumn<bool>("editable");
        // Rule shown by the rows: only non-deleted text, or an image with a non-blank caption, is
        // editable. Voice, file and sticker messages never are, even with a caption.
        QTest::newRow("text") << "text" << QVariant() << true;
        QTest::newRow("text pinned and edited") << "pinned-edited" << QVariant() << true;
        QTest::newRow("deleted text") << "deleted" << QVariant() << false;
        QTest::newRow("voice") << "voice" << QVariant() << false;
        QTest::newRow("file") << "file" << QVariant() << false;
        QTest::newRow("sticker with caption") << "sticker" << QVariant(QStringLiteral("a")) << false;
        QTest::newRow("photo caption a") << "image" << QVariant(QStringLiteral("a")) << true;
        QTest::newRow("photo caption of spaces") << "image" << QVariant(QStringLiteral("   ")) << false;
        QTest::newRow("photo without caption") << "image" << QVariant() << false;
    }
    void canEditText()
    {
        QFETCH(QString, kind);
        QFETCH(QVariant, caption);
        QFETCH(bool, editable);
        Message m = textMessage();
        m.isPinned = kind == "pinned-edited";
        m.isEdited = kind == "pinned-edited";
        m.isDeleted = kind == "deleted";
        m.isVoice = kind == "voice";
        m.isFile = kind == "file";
        // A sticker is also flagged as an image, so this row shows the sticker flag overrides the
        // caption rule.
        m.isImage = kind == "image" || kind == "sticker";
        m.isSticker = kind == "sticker";
        if (caption.isValid())
            m.imageCaption = caption.toString();
        QCOMPARE(m.canEditText(), editable);
    }

    void isStickerMessage_data()
    {
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<bool>("sticker");
        const QString gif = QStringLiteral("https://media2.gifs.example/media/abc/200.gif");
        // is_image must be the boolean true: absent, null or false give false even with content
        // type "sticker".
        QTest::newRow("is_image absent, type sticker") << QJsonObject{{"encrypted_content_type", "sticker"}} << false;
        QTest::newRow("is_image null") << QJsonObject{{"is_image", QJsonValue::Null}, {"encrypted_content_type", "sticker"}} << false;
        QTest::newRow("is_image false") << QJsonObject{{"is_image", false}, {"encrypted_content_type", "sticker"}} << false;
        QTest::newRow("sticker") << QJsonObject{{"is_image", true}, {"encrypted_content_type", "sticker"}} << true;
        // "sticker" is matched anywhere in the content type and in any letter case.
        QTest::newRow("Image/Sticker in other case") << QJsonObject{{"is_image", true}, {"encrypted_content_type", "Image/STICKER"}} << true;
        QTest::newRow("application/x-sticker") << QJsonObject{{"is_image", true}, {"encrypted_content_type", "application/x-sticker"}} << true;
        QTest::newRow("contains sticker") << QJsonObject{{"is_image", true}, {"encrypted_content_type", "video/animated-sticker+webm"}} << true;
        // A png on the gif domain counts as a sticker only without a non-blank caption; a null
        // caption counts as none.
        QTest::newRow("png, gif host, no caption") << QJsonObject{{"is_image", true}, {"encrypted_content_type", "image/png"}, {"encrypted_content", gif}} << true;
        QTest::newRow("png, gif host, null caption") << QJsonObject{{"is_image", true}, {"encrypted_content_type", "image/png"}, {"encrypted_content", gif}, {"image_caption", QJsonValue::Null}} << true;
        QTest::newRow("png, gif host, caption") << QJsonObject{{"is_image", true}, {"encrypted_content_type", "image/png"}, {"encrypted_content", gif}, {"image_caption", "ab=="}} << false;
        QTest::newRow("png, gif host, caption of spaces") << QJsonObject{{"is_image", true}, {"encrypted_content_type", "image/png"}, {"encrypted_content", gif}, {"image_caption", "  "}} << false;
        QTest::newRow("png, other host") << QJsonObject{{"is_image", true}, {"encrypted_content_type", "image/png"}, {"encrypted_content", "https://cdn.example/a.png"}} << false;
        QTest::newRow("jpeg, gif host") << QJsonObject{{"is_image", true}, {"encrypted_content_type", "image/jpeg"}, {"encrypted_content", gif}} << false;
        // This URL shares scheme, host and port with the default GIF URL configured below, though
        // not its path, and counts as a sticker.
        QTest::newRow("png, host of the default GIF") << QJsonObject{{"is_image", true}, {"encrypted_content_type", "image/png"}, {"encrypted_content", "http://127.0.0.1:9/storage/gif/one.gif"}} << true;
    }
    void isStickerMessage()
    {
        InstallationSettings s;
        // Settings are installed for every row before the check, since the gif-host rows depend on
        // them.
        s.set(InstallationSettings::kDefaultGifUrl, QStringLiteral("http://127.0.0.1:9/storage/gif/default.gif"));
        s.set(InstallationSettings::kGifHost, QStringLiteral("api.gifs.example"));
        InstallationSettings::setInstance(s);
        QFETCH(QJsonObject, row);
        QFETCH(bool, sticker);
        QCOMPARE(Message::isStickerMessage(row), sticker);
        // The QJsonObject and QVariantMap overloads must agree on every row.
        QCOMPARE(Message::isStickerMessage(row.toVariantMap()), sticker);
    }

    void isStickerMessageRejectsNonBooleanImageFlag()
    {
        // A string or number for is_image throws an Error instead of being treated as false,
        // unlike a missing or null value.
        QVERIFY_THROWS_EXCEPTION(Error, Message::isStickerMessage(QJsonObject{{"is_image", "true"}}));
        QVERIFY_THROWS_EXCEPTION(Error, Message::isStickerMessage(QJsonObject{{"is_image", 1}}));
    }

    void backendTimeForm_data()
    {
        QTest::addColumn<int>("micros"); // within the second
        QTest::addColumn<QString>("tail");
        QTest::newRow("whole millisecond") << 123000 << ".123";
        QTest::newRow("zero") << 0 << ".000";
        QTest::newRow("microseconds") << 123456 << ".123456";
        QTest::newRow("one microsecond") << 1 << ".000001";
        QTest::newRow("last microsecond") << 999999 << ".999999";
    }
    void backendTimeForm()
    {
        QFETCH(int, micros);
        QFETCH(QString, tail);
        // A local wall time in Berlin; the expected text repeats the same wall-clock fields with
        // no offset.
        const QDateTime local(QDate(2026, 3, 9), QTime(7, 5, 4));
        const auto t = Timestamp::fromMicrosSinceEpoch(local.toMSecsSinceEpoch() * 1000 + micros);
        const QString text = t.toBackendString();
        QCOMPARE(text, QStringLiteral("2026-03-09T07:05:04") + tail);
        // Three fraction digits when the micros are a whole millisecond, otherwise six: 123000
        // gives ".123" (19 + 4 = 23 characters) and 123456 gives ".123456" (19 + 7 = 26).
        QCOMPARE(text.size(), micros % 1000 == 0 ? 23 : 26);
        // What the client writes reads back as the same instant, to the microsecond.
        QCOMPARE(Timestamp::parse(text), std::optional<Timestamp>(t));
    }

    void parsesTimesAsTheBackendReturnsThem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("utcMicros");
        // All rows name the same UTC instant, base, in microseconds, adjusted by any fraction or
        // missing seconds.
        const qint64 base = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc()).toMSecsSinceEpoch() * 1000;
        QTest::newRow("Z, micros") << "2026-01-02T03:04:05.123456Z" << base + 123456;
        QTest::newRow("+00:00, space") << "2026-01-02 03:04:05.5+00:00" << base + 500000;
        QTest::newRow("+03:00") << "2026-01-02T06:04:05+03:00" << base;
        // 01:34:05 at −01:30 is 03:04:05 UTC, and the single microsecond is kept.
        QTest::newRow("-0130") << "2026-01-02T01:34:05.000001-0130" << base + 1;
        QTest::newRow("+03 only hours") << "2026-01-02T06:04:05+03" << base;
        QTest::newRow("nanoseconds cut") << "2026-01-02T03:04:05.123456789Z" << base + 123456;
        // 13:04:05 at −14:00 on the day before is 03:04:05 UTC the next day, so the date moves
        // forward.
        QTest::newRow("-14:00 across the new year") << "2026-01-01T13:04:05-14:00" << base;
        QTest::newRow("before 1970") << "1969-12-31T23:59:59.5Z" << qint64(-500000);
        QTest::newRow("small letters, a comma") << "2026-01-02t03:04:05,25z" << base + 250000;
        // With no seconds the time is 03:04:00, five seconds before base, hence base − 5 000 000
        // µs.
        QTest::newRow("minutes only") << "2026-01-02T03:04Z" << base - 5'000'000;
    }
    void parsesTimesAsTheBackendReturnsThem()
    {
        QFETCH(QString, text);
        QFETCH(qint64, utcMicros);
        const auto t = Timestamp::parse(text);
        QVERIFY(t);
        QCOMPARE(t->microsSinceEpoch(), utcMicros);
        // With spaces around it the text takes the general reading: it comes to the same.
        QCOMPARE(Timestamp::parse(QStringLiteral("  ") + text + QStringLiteral(" ")), t);
    }

    void rejectsMalformedTimes_data()
    {
        QTest::addColumn<QString>("text");
        // Each form must be rejected as a whole; parse gives nothing rather than a partial result.
        QTest::newRow("empty") << "";
        QTest::newRow("words") << "вчера";
        QTest::newRow("month 13") << "2026-13-01T00:00:00";
        QTest::newRow("hour 25") << "2026-01-01T25:00:00";
        QTest::newRow("trailing junk") << "2026-01-01T00:00:00.1x";
        // Offsets are limited to 14 hours, so +14:30 is out of range while −14:00 above is
        // accepted.
        QTest::newRow("offset past 14 hours") << "2026-01-01T00:00:00+14:30";
        QTest::newRow("a colon without minutes") << "2026-01-01T00:00:00+03:";
        QTest::newRow("a zone without a time") << "2026-01-01Z";
        QTest::newRow("a point without digits") << "2026-01-01T00:00:00.Z";
        QTest::newRow("one digit of the hour") << "2026-01-01T0:00:00";
    }
    void rejectsMalformedTimes()
    {
        QFETCH(QString, text);
        QVERIFY(!Timestamp::parse(text));
        // A leading space sends the text through the general reading, which must reject it too.
        QVERIFY(!Timestamp::parse(QLatin1Char(' ') + text));
    }

    void orderingKeepsMicroseconds()
    {
        const auto a = *Timestamp::parse(QStringLiteral("2026-01-02T03:04:05.123456"));
        const auto b = *Timestamp::parse(QStringLiteral("2026-01-02T03:04:05.123457"));
        // The two differ by one microsecond, and ordering must still see that.
        QVERIFY(a < b);
        QCOMPARE(a.toDateTime(), b.toDateTime()); // the millisecond view cannot tell them apart
    }

    void objectPathsAndUrls()
    {
        const QUrl base(QStringLiteral("https://abc.example.co/"));
        // The space in the room id becomes %20, and the voice path repeats the bucket name inside
        // the bucket.
        QCOMPARE(schema::buckets::publicUrl(base, "voice_messages", schema::buckets::voiceMessagePath("r 1", 42, "0a1b2c3d")),
                 QStringLiteral("https://abc.example.co/storage/v1/object/public/voice_messages/voice_messages/r%201/voice_42_0a1b2c3d.m4a"));
        // The file name is UTF-8 percent-encoded, with '#' as %23 and the space as %20.
        QCOMPARE(schema::buckets::publicUrl(base, "chat_files", schema::buckets::chatFilePath("r1", 7, "0a1b2c3d", "отчёт #1.pdf")),
                 QStringLiteral("https://abc.example.co/storage/v1/object/public/chat_files/r1_7_0a1b2c3d_%D0%BE%D1%82%D1%87%D1%91%D1%82%20%231.pdf"));
        // The extension is lower-cased. A name without a dot is returned whole, and a trailing dot
        // gives "jpg".
        QCOMPARE(schema::buckets::pictureExtension("photo.PNG"), QStringLiteral("png"));
        QCOMPARE(schema::buckets::pictureExtension("noext"), QStringLiteral("noext"));
        QCOMPARE(schema::buckets::pictureExtension("trailing."), QStringLiteral("jpg"));
        // Builds one filter string that matches a block in either direction between A and B.
        QCOMPARE(schema::blocks::bothDirectionsFilter("A", "B"),
                 QStringLiteral("and(blocker_id.eq.A,blocked_id.eq.B),and(blocker_id.eq.B,blocked_id.eq.A)"));
    }
};

// No widgets are used here, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(RecordsTest)
#include "records_test.moc"
