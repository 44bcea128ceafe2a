#include "services/file_upload_service.h"

#include <QHash>
#include <QStringList>

namespace nelvik::app {

namespace {

bool keptInObjectName(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.'
        || u == u'_' || u == u'-';
}

} // namespace

QString FileUploadService::_cleanFileName(const QString& fileName)
{
    QString cleaned;
    cleaned.reserve(fileName.size());
    for (const QChar c : fileName) {
        const QChar out = keptInObjectName(c) ? c : QChar(u'_');
        // A run of '_' (typed or produced) collapses to one.
        if (out == u'_' && cleaned.endsWith(u'_'))
            continue;
        cleaned.append(out);
    }
    return cleaned;
}

QString FileUploadService::_getMimeType(const QString& fileName)
{
    static const QHash<QString, QString> types = {
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("doc"), QStringLiteral("application/msword")},
        {QStringLiteral("docx"), QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")},
        {QStringLiteral("xls"), QStringLiteral("application/vnd.ms-excel")},
        {QStringLiteral("xlsx"), QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")},
        {QStringLiteral("ppt"), QStringLiteral("application/vnd.ms-powerpoint")},
        {QStringLiteral("pptx"), QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation")},
        {QStringLiteral("txt"), QStringLiteral("text/plain")},
        {QStringLiteral("zip"), QStringLiteral("application/zip")},
        {QStringLiteral("rar"), QStringLiteral("application/x-rar-compressed")},
        {QStringLiteral("7z"), QStringLiteral("application/x-7z-compressed")},
        {QStringLiteral("json"), QStringLiteral("application/json")},
        {QStringLiteral("xml"), QStringLiteral("application/xml")},
        {QStringLiteral("csv"), QStringLiteral("text/csv")},
    };
    const QString extension = fileName.section(u'.', -1).toLower();
    return types.value(extension, QStringLiteral("application/octet-stream"));
}

QString FileUploadService::_objectName(const QString& roomId, qint64 epochMillis, const QString& fileName)
{
    return roomId + u'_' + QString::number(epochMillis) + u'_' + _cleanFileName(fileName);
}

QString normalizeStoragePath(const QString& path)
{
    if (path.trimmed().isEmpty())
        return {};
    QString slashed = path;
    slashed.replace(u'\\', u'/');
    QStringList kept;
    for (const QString& piece : slashed.split(u'/')) {
        if (!piece.trimmed().isEmpty())
            kept.append(piece);
    }
    return kept.join(u'/');
}

} // namespace nelvik::app
