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

namespace {
// What a file name may not hold on the desktops the copy is opened on: separators, the
// characters Windows reserves, controls, and the invisible format characters (a right-to-left
// override makes "gpj.exe" read as "exe.jpg"). Letters and digits of every script, spaces and
// the usual punctuation are the user's name and stay.
bool unsafeInFileName(char32_t c)
{
    switch (c) {
    case U'/': case U'\\': case U':': case U'*': case U'?': case U'"': case U'<': case U'>': case U'|':
        return true;
    default:
        break;
    }
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return QChar::isNonCharacter(c);
    }
}

bool trimmedAtEnds(QChar c)
{
    // Leading dots hide a file or make "."/".."; leading dashes read as an opener's options;
    // spaces and dots at the end are dropped by Windows.
    return c == QLatin1Char('.') || c == QLatin1Char('-') || c.isSpace();
}

qsizetype utf8Length(QStringView text)
{
    return text.toUtf8().size();
}

// The longest start of `text` that is at most `bytes` long in UTF-8, never inside a pair.
QString cutToBytes(const QString& text, qsizetype bytes)
{
    qsizetype used = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const qsizetype step = text.at(end).isHighSurrogate() && end + 1 < text.size() ? 2 : 1;
        const qsizetype size = utf8Length(QStringView(text).mid(end, step));
        if (used + size > bytes)
            break;
        used += size;
        end += step;
    }
    return text.left(end);
}
} // namespace

QString DownloadCache::cleanName(const QString& name)
{
    QString clean;
    clean.reserve(name.size());
    for (const char32_t c : name.toUcs4()) {
        if (unsafeInFileName(c))
            clean += QLatin1Char('_');
        else
            clean += QString::fromUcs4(&c, 1);
    }
    qsizetype lead = 0;
    while (lead < clean.size() && trimmedAtEnds(clean.at(lead)))
        ++lead;
    clean.remove(0, lead);
    while (!clean.isEmpty() && (clean.back() == QLatin1Char('.') || clean.back().isSpace()))
        clean.chop(1);
    // A file system takes 255 bytes of a name; the hash prefix takes 17 of them.
    if (utf8Length(clean) > kMaxNameBytes) {
        const qsizetype dot = clean.lastIndexOf(QLatin1Char('.'));
        const QString extension = dot < 0 ? QString() : clean.mid(dot);
        if (!extension.isEmpty() && utf8Length(extension) <= 16)
            clean = cutToBytes(clean.left(dot), kMaxNameBytes - utf8Length(extension)) + extension;
        else
            clean = cutToBytes(clean, kMaxNameBytes);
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
