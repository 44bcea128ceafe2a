#include "services/downloads/download_cache.h"

#include "main/app_context.h"
#include "nelvik/core/errors.h"
#include "nelvik/plugins/platform_directories.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

namespace nelvik::app {

QString DownloadCache::directoryName(Kind kind)
{
    switch (kind) {
    case Kind::Files: return QStringLiteral("file_cache");
    case Kind::Images: return QStringLiteral("image_cache");
    case Kind::Pdfs: return QStringLiteral("pdf_cache");
    }
    return QStringLiteral("file_cache");
}

QString DownloadCache::directory(Kind kind, const QString& documentsDir)
{
    if (documentsDir.isEmpty())
        throw Error(QStringLiteral("Папка документов недоступна"));
    const QString path = QDir::cleanPath(QDir(documentsDir).absoluteFilePath(directoryName(kind)));
    if (!QDir().mkpath(path) || !QFileInfo(path).isDir())
        throw Error(QStringLiteral("Не удалось создать папку ") + directoryName(kind));
    return path;
}

QString DownloadCache::directory(Kind kind)
{
    auto* dirs = AppContext::service<plugins::PlatformDirectories>();
    if (!dirs)
        throw Error(QStringLiteral("Папка документов недоступна"));
    return directory(kind, dirs->documentsDirectory());
}

QString DownloadCache::cleanName(const QString& name)
{
    QString clean;
    clean.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool kept = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.'
                          || u == '_' || u == '-';
        clean += kept ? c : QLatin1Char('_');
    }
    // "." and "..", hidden files and names an opener could read as options.
    qsizetype lead = 0;
    while (lead < clean.size() && (clean.at(lead) == QLatin1Char('.') || clean.at(lead) == QLatin1Char('-')))
        ++lead;
    clean.remove(0, lead);
    if (clean.size() > kMaxNameLength) {
        const qsizetype dot = clean.lastIndexOf(QLatin1Char('.'));
        const qsizetype extLength = dot < 0 ? 0 : clean.size() - dot;
        if (extLength > 0 && extLength <= 16)
            clean = clean.left(kMaxNameLength - extLength) + clean.mid(dot);
        else
            clean.truncate(kMaxNameLength);
    }
    return clean.isEmpty() ? QStringLiteral("file") : clean;
}

QString DownloadCache::fileName(const QUrl& url, const QString& displayName)
{
    const QByteArray digest =
        QCryptographicHash::hash(url.toString(QUrl::FullyEncoded).toUtf8(), QCryptographicHash::Sha256).toHex();
    return QString::fromLatin1(digest.left(16)) + QLatin1Char('_') + cleanName(displayName);
}

QString DownloadCache::imageFileName(const QUrl& url)
{
    const QString last = url.fileName(QUrl::FullyDecoded);
    return fileName(url, last.isEmpty() ? QStringLiteral("image.jpg") : last);
}

QString DownloadCache::pathIn(const QString& directory, const QString& fileName)
{
    const QString dir = QDir::cleanPath(QDir(directory).absolutePath());
    const QString path = QDir::cleanPath(dir + QLatin1Char('/') + fileName);
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || QFileInfo(path).absolutePath() != dir
        || path == dir)
        throw Error(QStringLiteral("Недопустимое имя файла"));
    return path;
}

} // namespace nelvik::app
