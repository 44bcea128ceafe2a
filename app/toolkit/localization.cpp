/*
 * Sets the app's default QLocale and, once per process, loads Qt's Russian translation files from
 * Qt's translations directory into the running application.
 */
#include "toolkit/localization.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace nelvik::app {

bool Localization::installRussian()
{
    static bool installed = false;
    static bool found = false;
    QLocale::setDefault(locale());
    // The default locale is set on every call, but translators are installed only on the first
    // call made after an application object exists; later calls return that first result.
    if (installed || !QCoreApplication::instance())
        return found;
    installed = true;
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // "qt_ru" bundles the translations of the Qt modules the app uses (base, multimedia ...).
    for (const char* name : {"qt_ru", "qtbase_ru", "qtmultimedia_ru"}) {
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(QString::fromLatin1(name), dir)) {
            QCoreApplication::installTranslator(translator);
            found = true;
        } else {
            // Translators that load nothing are deleted rather than kept around empty.
            delete translator;
        }
    }
    return found;
}

} // namespace nelvik::app
