#pragma once
// The pure rules of the profile page: birth date and phone texts, role colours and badges,
// and how a picked avatar file is named and labelled for storage.

#include <QColor>
#include <QDate>
#include <QString>

#include <optional>

namespace nelvik::app {

class ProfileFormat {
public:
    enum class Badge { None, Rainbow, Verified, Banned };

    // "5 марта 1990 года (35 лет)"; "Не указан" without a value or for a text that is no
    // ISO-8601 date (with or without a time).
    static QString formatBirthDate(const std::optional<QString>& value, const QDate& today);
    static QString formatBirthDate(const std::optional<QString>& value);
    // "год", "года" or "лет" for an age of `n` years.
    static QString ageWord(int n);
    // Eleven digits starting with 7 as "+7 (XXX) XXX-XX-XX", other eleven or more digits as "+"
    // and the digits; shorter texts unchanged.
    static QString formatPhoneForDisplay(const QString& phone);

    // Exact, case-sensitive comparisons of users.role.
    static QColor roleColor(const std::optional<QString>& role);
    static Badge roleBadge(const std::optional<QString>& role);
    // The colour of the badge beside the name (invalid for none and for the rainbow).
    static QColor badgeColor(const std::optional<QString>& role);

    // The extension of a picked file: what follows the last "." of the file's own name (not of
    // its folders), in lower case; "jpg" when there is none.
    static QString avatarExtension(const QString& path);
    // The content type of an avatar by its extension; "image/jpeg" for the unknown ones.
    static QString avatarContentType(const QString& extension);
    // "avatars/<user id>.<epoch ms>.<extension>", the object path inside the bucket.
    static QString avatarObjectPath(const QString& userId, qint64 epochMillis, const QString& extension);
};

} // namespace nelvik::app
