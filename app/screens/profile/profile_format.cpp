/*
 * Static text and colour rules for the profile page; only the one-argument formatBirthDate reads
 * the current date. Birth dates are parsed by a lenient ISO helper, and phones are rebuilt from
 * their digits alone. The role string selects a colour, a badge kind and, through roleBadge, the
 * badge colour. The avatar helpers together name an upload: the result of avatarExtension feeds
 * both avatarContentType and avatarObjectPath.
 */
#include "screens/profile/profile_format.h"

#include <QDateTime>
#include <QFileInfo>

namespace nelvik::app {

namespace {

std::optional<QDate> parseIsoDate(const QString& text)
{
    // Surrounding spaces are ignored, and an empty or blank text is no date.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    QDate date = QDate::fromString(trimmed, Qt::ISODate);
    if (!date.isValid()) {
        // A full timestamp such as "1990-03-05T10:00:00.000Z" is accepted too, keeping the date of
        // the parsed moment.
        const QDateTime moment = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
        if (moment.isValid())
            date = moment.date();
    }
    if (!date.isValid())
        return std::nullopt;
    return date;
}

} // namespace

QString ProfileFormat::ageWord(int n)
{
    // Examples: 1, 21 and 101 give год; 11 and 111 give лет; 2 to 4 and 22 give года; 12 to 14 and
    // 5 to 20 give лет.
    const int tens = n % 100;
    const int ones = n % 10;
    if (ones == 1 && tens != 11)
        return QStringLiteral("год");
    if (ones >= 2 && ones <= 4 && (tens < 12 || tens > 14))
        return QStringLiteral("года");
    return QStringLiteral("лет");
}

QString ProfileFormat::formatBirthDate(const std::optional<QString>& value, const QDate& today)
{
    static const char* const months[] = {"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                                         "июля",   "августа", "сентября", "октября", "ноября", "декабря"};
    const std::optional<QDate> date = value ? parseIsoDate(*value) : std::nullopt;
    if (!date)
        return QStringLiteral("Не указан");
    // The age is one less while this year's birthday is still ahead: for a birth on 5 March 1990,
    // the age is 34 on 4 March 2025 and 35 on 5 March.
    int age = today.year() - date->year();
    if (today.month() < date->month() || (today.month() == date->month() && today.day() < date->day()))
        --age;
    // The parsed date is valid, so month() is 1 to 12 and the months table is indexed from 0.
    return QStringLiteral("%1 %2 %3 года (%4 %5)")
        .arg(date->day())
        .arg(QString::fromUtf8(months[date->month() - 1]))
        .arg(date->year())
        .arg(age)
        .arg(ageWord(age));
}

QString ProfileFormat::formatBirthDate(const std::optional<QString>& value)
{
    return formatBirthDate(value, QDate::currentDate());
}

QString ProfileFormat::formatPhoneForDisplay(const QString& phone)
{
    QString digits;
    // Every non-digit, including a leading plus, is dropped.
    for (const QChar c : phone)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    // Fewer than 11 digits return the input as typed, spaces and signs included.
    if (digits.size() < 11)
        return phone;
    // Example: "+7 999 123-45-67" gives "+7 (999) 123-45-67", while "8 999 123 45 67" has 11
    // digits starting with 8 and gives "+89991234567".
    if (digits.size() == 11 && digits.startsWith(QLatin1Char('7')))
        return QStringLiteral("+7 (%1) %2-%3-%4")
            .arg(digits.mid(1, 3), digits.mid(4, 3), digits.mid(7, 2), digits.mid(9, 2));
    return QStringLiteral("+") + digits;
}

QColor ProfileFormat::roleColor(const std::optional<QString>& role)
{
    const QString r = role.value_or(QString());
    // owner and premium share one colour; any other or missing role gets the fallback, the same
    // value as ProfileAvatar's initial ring colour.
    if (r == QLatin1String("owner") || r == QLatin1String("premium"))
        return QColor::fromRgba(0xFFFFD700);
    if (r == QLatin1String("admin"))
        return QColor::fromRgba(0xFFF44336);
    if (r == QLatin1String("official"))
        return QColor::fromRgba(0xFF2196F3);
    if (r == QLatin1String("moderator"))
        return QColor::fromRgba(0xFF4CAF50);
    if (r == QLatin1String("poop"))
        return QColor::fromRgba(0xFF795548);
    return QColor::fromRgba(0xFF9E9E9E);
}

ProfileFormat::Badge ProfileFormat::roleBadge(const std::optional<QString>& role)
{
    const QString r = role.value_or(QString());
    // owner takes the rainbow badge, although its colour equals premium's, which is verified.
    if (r == QLatin1String("owner"))
        return Badge::Rainbow;
    if (r == QLatin1String("banned"))
        return Badge::Banned;
    for (const char* verified : {"admin", "official", "moderator", "premium", "poop"})
        if (r == QLatin1String(verified))
            return Badge::Verified;
    return Badge::None;
}

QColor ProfileFormat::badgeColor(const std::optional<QString>& role)
{
    // Only a verified badge takes the role colour; banned gets the same colour value that admin
    // uses.
    switch (roleBadge(role)) {
    case Badge::Verified:
        return roleColor(role);
    case Badge::Banned:
        return QColor::fromRgba(0xFFF44336);
    case Badge::None:
    case Badge::Rainbow:
        break;
    }
    return QColor();
}

QString ProfileFormat::avatarExtension(const QString& path)
{
    // Only the file's own name: a folder such as "my.photos" says nothing of the file's kind.
    const QString name = QFileInfo(path).fileName();
    // Example: "/home/u/my.photos/Pic.PNG" gives "png"; "/x/my.photos/pic" and "pic." give "jpg";
    // for ".png" the dot sits at 0 and the result is "png".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    return extension.isEmpty() ? QStringLiteral("jpg") : extension;
}

QString ProfileFormat::avatarContentType(const QString& extension)
{
    // The match ignores case, so "PNG" also maps to image/png.
    const QString e = extension.toLower();
    if (e == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (e == QLatin1String("gif"))
        return QStringLiteral("image/gif");
    if (e == QLatin1String("webp"))
        return QStringLiteral("image/webp");
    if (e == QLatin1String("bmp"))
        return QStringLiteral("image/bmp");
    if (e == QLatin1String("tiff") || e == QLatin1String("tif"))
        return QStringLiteral("image/tiff");
    return QStringLiteral("image/jpeg");
}

QString ProfileFormat::avatarObjectPath(const QString& userId, qint64 epochMillis, const QString& extension)
{
    // The millisecond stamp puts the upload time in the path, so one user's uploads at different
    // milliseconds never share a path.
    return QStringLiteral("avatars/%1.%2.%3").arg(userId).arg(epochMillis).arg(extension);
}

} // namespace nelvik::app
