/*
 * Resolves the documents and temporary folders, creating each one when needed, and returns it as a
 * cleaned absolute path.
 */
#include "standard_directories.h"

#include "nelvik/core/errors.h"

#include <QDir>
#include <QStandardPaths>

namespace nelvik::plugins {

namespace {
QString existing(const QString& path, const char* what)
{
    // An empty location or a failed mkpath throws an Error naming the folder; mkpath also succeeds
    // when the folder already exists.
    if (path.isEmpty() || !QDir().mkpath(path))
        throw Error(QStringLiteral("Не удалось открыть папку: ") + QString::fromLatin1(what));
    return QDir::cleanPath(QDir(path).absolutePath());
}
} // namespace

QString StandardDirectories::documentsDirectory() const
{
    return existing(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), "documents");
}

QString StandardDirectories::temporaryDirectory() const
{
    return existing(QDir::tempPath(), "temporary");
}

} // namespace nelvik::plugins
