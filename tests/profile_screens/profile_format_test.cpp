// The pure rules of the profile page: birth date and age words, phone texts, role colours
// and badges, gift chips, and how a picked avatar file is named and labelled for storage.

#include "screens/profile/gift_chips_view.h"
#include "screens/profile/profile_format.h"

#include <QJsonObject>
#include <QTest>

using namespace nelvik::app;
using Badge = ProfileFormat::Badge;

Q_DECLARE_METATYPE(ProfileFormat::Badge)

class ProfileFormatTest : public QObject {
    Q_OBJECT
private slots:
    // Each row lists several ages expected to take the same Russian word: 1, 21 and 101 take
    // "год"; 2–4, 22 and 104 take "года"; 0, 5, 11–14, 20, 111 and 112 take "лет". This shows that
    // 11–14 go with "лет" even though they end in 1–4.
    void ageWord_data()
    {
        QTest::addColumn<QList<int>>("ages");
        QTest::addColumn<QString>("word");
        QTest::newRow("год") << QList<int>{1, 21, 101} << QStringLiteral("год");
        QTest::newRow("года") << QList<int>{2, 3, 4, 22, 104} << QStringLiteral("года");
        QTest::newRow("лет") << QList<int>{0, 5, 11, 12, 14, 20, 111, 112} << QStringLiteral("лет");
    }
    void ageWord()
    {
        QFETCH(QList<int>, ages);
        QFETCH(QString, word);
        // The row's name alone would not show which age failed, so each age is passed as the
        // failure message.
        for (int age : ages)
            QVERIFY2(ProfileFormat::ageWord(age) == word, qPrintable(QString::number(age)));
    }

    // The expected age counts whole years up to `today`. Born 1990-03-05, it is 35 on 2026-03-04
    // and 36 on 2026-03-05. Only the leading date of a stored timestamp is shown:
    // "2023-01-01T00:00:00.000Z" is 1 January 2023, which is 3 years on 2026-03-04. A missing
    // value, a non-date and a date that cannot exist all show "Не указан".
    void birthDate_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("shown");
        const QDate day(2026, 3, 4);
        QTest::newRow("the day before the birthday") << QVariant("1990-03-05") << day
                                                     << QStringLiteral("5 марта 1990 года (35 лет)");
        QTest::newRow("on the birthday") << QVariant("1990-03-05") << QDate(2026, 3, 5)
                                         << QStringLiteral("5 марта 1990 года (36 лет)");
        QTest::newRow("with a time") << QVariant("2004-12-31T10:00:00") << day
                                     << QStringLiteral("31 декабря 2004 года (21 год)");
        QTest::newRow("with a time and zone") << QVariant("2023-01-01T00:00:00.000Z") << day
                                              << QStringLiteral("1 января 2023 года (3 года)");
        QTest::newRow("no value") << QVariant() << day << QStringLiteral("Не указан");
        QTest::newRow("no date") << QVariant("вчера") << day << QStringLiteral("Не указан");
        QTest::newRow("impossible date") << QVariant("1990-02-30") << day << QStringLiteral("Не указан");
    }
    void birthDate()
    {
        QFETCH(QVariant, stored);
        QFETCH(QDate, today);
        QFETCH(QString, shown);
        // An invalid QVariant row stands for a birth date that was never stored, so it is passed
        // as std::nullopt rather than as a converted string.
        const std::optional<QString> value = stored.isValid() ? std::optional(stored.toString()) : std::nullopt;
        QCOMPARE(ProfileFormat::formatBirthDate(value, today), shown);
    }

    // Per the rows, only eleven digits starting with 7 get the "+7 (999) 123-45-67" layout, taken
    // from the digits alone, so an already formatted number comes back unchanged. Eleven digits
    // starting with 8, or more than eleven, become "+" followed by the bare digits. Five digits or
    // no digits are left as stored.
    void phone_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("eleven digits with 7") << "79991234567" << "+7 (999) 123-45-67";
        QTest::newRow("already formatted") << "+7 (999) 123-45-67" << "+7 (999) 123-45-67";
        QTest::newRow("eleven digits with 8") << "89991234567" << "+89991234567";
        QTest::newRow("more than eleven") << "+44 20 7946 09581" << "+4420794609581";
        QTest::newRow("five digits") << "12345" << "12345";
        QTest::newRow("letters only") << "нет" << "нет";
    }
    void phone()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QCOMPARE(ProfileFormat::formatPhoneForDisplay(stored), shown);
    }

    // One role string decides three values: the badge kind, the badge colour and the avatar ring
    // colour. The owner gets a rainbow badge with no badge colour (an invalid QColor) and a gold
    // ring. A banned user gets a red mark inside a grey ring. "Admin" is not matched, so the role
    // comparison is case-sensitive, and it ends up like a missing role.
    void role_data()
    {
        QTest::addColumn<QVariant>("role");
        QTest::addColumn<Badge>("badge");
        QTest::addColumn<QColor>("badgeColor");
        QTest::addColumn<QColor>("ringColor");
        const QColor grey(0xFF9E9E9E), gold(0xFFFFD700), red(0xFFF44336);
        QTest::newRow("owner") << QVariant("owner") << Badge::Rainbow << QColor() << gold;
        QTest::newRow("admin") << QVariant("admin") << Badge::Verified << red << red;
        QTest::newRow("official") << QVariant("official") << Badge::Verified << QColor(0xFF2196F3) << QColor(0xFF2196F3);
        QTest::newRow("moderator") << QVariant("moderator") << Badge::Verified << QColor(0xFF4CAF50) << QColor(0xFF4CAF50);
        QTest::newRow("premium") << QVariant("premium") << Badge::Verified << gold << gold;
        QTest::newRow("poop") << QVariant("poop") << Badge::Verified << QColor(0xFF795548) << QColor(0xFF795548);
        QTest::newRow("banned: red mark, grey ring") << QVariant("banned") << Badge::Banned << red << grey;
        QTest::newRow("compared exactly") << QVariant("Admin") << Badge::None << QColor() << grey;
        QTest::newRow("none") << QVariant() << Badge::None << QColor() << grey;
    }
    void role()
    {
        QFETCH(QVariant, role);
        QFETCH(Badge, badge);
        QFETCH(QColor, badgeColor);
        QFETCH(QColor, ringColor);
        // As in birthDate, an invalid QVariant becomes std::nullopt, which is the no-role case.
        const std::optional<QString> value = role.isValid() ? std::optional(role.toString()) : std::nullopt;
        QCOMPARE(ProfileFormat::roleBadge(value), badge);
        QCOMPARE(ProfileFormat::badgeColor(value), badgeColor);
        QCOMPARE(ProfileFormat::roleColor(value), ringColor);
    }

    // The extension comes from the file's own name, and the content type follows it.
    void avatarFile_data()
    {
        // The extension is the lowercased last suffix of the file name ("a.b.gif" gives gif), and
        // a dot in a folder name does not count. With no suffix, or only a trailing dot, the
        // extension falls back to "jpg". An unknown suffix such as "apng" is kept as the
        // extension, but its content type falls back to image/jpeg.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("contentType");
        QTest::newRow("png in capitals") << "/home/u/photo.PNG" << "png" << "image/png";
        QTest::newRow("jpeg") << "/home/u/photo.jpeg" << "jpeg" << "image/jpeg";
        QTest::newRow("jpg") << "/home/u/photo.jpg" << "jpg" << "image/jpeg";
        QTest::newRow("webp") << "/home/u/photo.webp" << "webp" << "image/webp";
        QTest::newRow("gif") << "/home/u/a.b.gif" << "gif" << "image/gif";
        QTest::newRow("bmp") << "/home/u/scan.bmp" << "bmp" << "image/bmp";
        QTest::newRow("tif") << "/home/u/scan.tif" << "tif" << "image/tiff";
        QTest::newRow("tiff") << "/home/u/scan.TIFF" << "tiff" << "image/tiff";
        QTest::newRow("unknown kind") << "/home/u/anim.apng" << "apng" << "image/jpeg";
        QTest::newRow("dotted folder, bare file") << "/home/u/my.photos/avatar" << "jpg" << "image/jpeg";
        QTest::newRow("dotted folder, png file") << "/home/u/my.photos/avatar.png" << "png" << "image/png";
        QTest::newRow("trailing dot") << "/home/u/avatar." << "jpg" << "image/jpeg";
    }
    void avatarFile()
    {
        QFETCH(QString, path);
        QFETCH(QString, extension);
        QFETCH(QString, contentType);
        QCOMPARE(ProfileFormat::avatarExtension(path), extension);
        // The content type is looked up from the extension returned above, in the same way the
        // upload chains the two calls.
        QCOMPARE(ProfileFormat::avatarContentType(extension), contentType);
    }

    void avatarObjectPath()
    {
        // The object key is the user id, the millisecond timestamp and the extension, joined by
        // dots under "avatars/".
        QCOMPARE(ProfileFormat::avatarObjectPath("u-1", 1700000000123, "png"), QStringLiteral("avatars/u-1.1700000000123.png"));
    }

    // A chip's text is the gift's emoji, or 🎁 when there is none, followed by a space and the name
    // if one exists. With a null embedded gift only 🎁 is left.
    void giftChip_data()
    {
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<QString>("text");
        QTest::newRow("emoji and name") << QJsonObject{{"gift", QJsonObject{{"emoji", "🌹"}, {"name", "Роза"}}}}
                                        << QStringLiteral("🌹 Роза");
        QTest::newRow("no emoji") << QJsonObject{{"gift", QJsonObject{{"name", "Сюрприз"}}}} << QStringLiteral("🎁 Сюрприз");
        QTest::newRow("emoji only") << QJsonObject{{"gift", QJsonObject{{"emoji", "⭐"}}}} << QStringLiteral("⭐");
        QTest::newRow("no embedded gift") << QJsonObject{{"gift", QJsonValue::Null}} << QStringLiteral("🎁");
    }
    void giftChip()
    {
        QFETCH(QJsonObject, row);
        QFETCH(QString, text);
        QCOMPARE(GiftChipsView::chipText(row), text);
    }
};

// QTEST_MAIN provides main() and the application object the QColor and QTest code runs under.
QTEST_MAIN(ProfileFormatTest)
#include "profile_format_test.moc"
