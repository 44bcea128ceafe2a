/*
 * Builds each per-user directory from Qt's writable generic location plus the organisation and
 * application names as two more path levels, e.g. a config root gains "com.quillmoor/nelvik". Only
 * the data directory is created here.
 */
#include "nelvik/core/app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace nelvik {

void applyApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganisationName));
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationName));
}

namespace {
QString underIdentity(QStandardPaths::StandardLocation base)
{
    QString root = QStandardPaths::writableLocation(base);
    return QDir(root).filePath(QStringLiteral("%1/%2").arg(kOrganisationName, kApplicationName));
}
} // namespace

QString userDataDirectory()
{
    const QString dir = underIdentity(QStandardPaths::GenericDataLocation);
    // The path is returned even if creating it fails.
    QDir().mkpath(dir);
    return dir;
}

QString userConfigDirectory()
{
    return underIdentity(QStandardPaths::GenericConfigLocation);
}

} // namespace nelvik
