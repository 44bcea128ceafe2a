/*
 * Orders font families as the text font, then the colour emoji font, then the remaining system
 * default families, and installs that list as the application font, with the rest as substitutes
 * for the first.
 */
#include "toolkit/app_fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace nelvik::app {

namespace {
QStringList systemFamilies()
{
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).families();
}
} // namespace

QStringList AppFonts::families()
{
    const QString text = QString::fromLatin1(kTextFamily);
    const QString emoji = QString::fromLatin1(kEmojiFamily);
    QStringList families;
    if (QFontDatabase::hasFamily(text))
        families << text;
    for (const QString& family : systemFamilies())
        if (!families.contains(family) && family != emoji)
            families << family;
    if (families.isEmpty())
        return families;
    if (QFontDatabase::hasFamily(emoji))
        families.insert(1, emoji);
    return families;
}

void AppFonts::install()
{
    const QStringList list = families();
    if (list.size() < 2)
        return;
    // Fonts that name the text family alone still try the emoji font first.
    QFont::insertSubstitutions(list.first(), list.mid(1));
    QFont font = QGuiApplication::font();
    font.setFamilies(list);
    QGuiApplication::setFont(font);
}

} // namespace nelvik::app
