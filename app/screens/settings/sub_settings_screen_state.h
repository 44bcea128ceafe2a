#pragma once
// The values of one settings page while it is open. They start from their defaults each time
// a page is made and are kept nowhere: saving hands them to the page's callback only.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace nelvik::app {

class SubSettingsScreenState {
public:
    static inline const QStringList kLanguages{QStringLiteral("Русский"), QStringLiteral("English"),
                                               QStringLiteral("Қазақша")};

    bool notifications = true;
    bool sound = true;
    bool vibration = true;
    QString language = kLanguages.first();
    bool showOnline = true;
    bool readReceipts = false;
    bool autoDownload = true;
    bool blurContent = true;

    // All eight keys in their fixed order, with the values of now, whichever page is open.
    QList<QPair<QString, QVariant>> collectValues() const;
    // Sets the value of `key`; false for a key that is not one of the eight.
    bool set(const QString& key, const QVariant& value);
};

} // namespace nelvik::app
