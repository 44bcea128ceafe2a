/*
 * Cleans file names into storage object names, maps extensions to content types and uploads chat
 * files and voice recordings. pickFile() asks the registered FileSelector for a path. uploadFile()
 * and uploadLocalFile() differ only in the Send callable they pass to _upload(). _upload() checks
 * the session, builds a unique object name and its options, awaits the callable and gives the
 * public URL, rewrapping any error. Voice uploads call the bucket directly and pass errors on
 * unchanged.
 */
#include "services/file_upload_service.h"

#include "main/app_context.h"
#include "models/backend_schema.h"
#include "services/chat_logging.h"

#include "nelvik/backend/backend_client.h"
#include "nelvik/core/clock.h"
#include "nelvik/core/errors.h"
#include "nelvik/plugins/file_selector.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

namespace nelvik::app {

namespace {

// Only ASCII is kept: Cyrillic and other non-Latin letters become '_'.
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
    // Example: "Мой отчёт.pdf" gives "_.pdf": every Cyrillic letter and the space turn into '_',
    // and each run becomes one. Leading and trailing '_' stay, and an empty name stays empty.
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
    // The piece after the last dot decides. "Report.PDF" gives application/pdf; "README" has no
    // dot, so its whole name is looked up and it falls back to application/octet-stream.
    const QString extension = fileName.section(u'.', -1).toLower();
    return types.value(extension, QStringLiteral("application/octet-stream"));
}

QString FileUploadService::_objectName(const QString& roomId, qint64 epochMillis, const QString& nonce,
                                       const QString& fileName)
{
    return schema::buckets::chatFilePath(roomId, epochMillis, nonce, _cleanFileName(fileName));
}

// The whole file is held in memory; uploadLocalFile streams instead.
QByteArray PickedFile::readAll() const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Не удалось прочитать файл: ") + file.errorString());
    return file.readAll();
}

// The size is read from the disk at each call, so it follows changes to the file.
qint64 PickedFile::size() const
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        throw Error(QStringLiteral("Файл не найден: ") + name);
    return info.size();
}

Task<std::optional<PickedFile>> FileUploadService::pickFile()
{
    try {
        // A missing selector and any other exception land in the catch below, which logs and gives
        // none.
        auto* selector = AppContext::service<plugins::FileSelector>();
        if (!selector)
            throw Error(QStringLiteral("Диалог выбора файла недоступен"));
        plugins::OpenFileRequest request;
        request.groups = {
            {QStringLiteral("Документы"),
             {QStringLiteral("pdf"), QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("xls"),
              QStringLiteral("xlsx"), QStringLiteral("ppt"), QStringLiteral("pptx"), QStringLiteral("txt")}},
            {QStringLiteral("Архивы"), {QStringLiteral("zip"), QStringLiteral("rar"), QStringLiteral("7z")}},
            {QStringLiteral("Данные"), {QStringLiteral("json"), QStringLiteral("xml"), QStringLiteral("csv")}},
            {QStringLiteral("Все файлы"), {QStringLiteral("*")}},
        };
        // No path or an empty path both mean the user cancelled.
        const auto path = co_await selector->openFile(request);
        if (!path || path->isEmpty())
            co_return std::nullopt;
        co_return PickedFile{QFileInfo(*path).fileName(), *path};
    } catch (const std::exception& e) {
        qCDebug(lcUpload).noquote() << QStringLiteral("Ошибка выбора файла: ") + errorText(e);
        co_return std::nullopt;
    }
}

Task<QString> FileUploadService::uploadFile(QString roomId, QByteArray bytes, QString fileName)
{
    // The bytes are moved into the lambda, which is mutable so that it can move them on into the
    // upload; that leaves it usable for one send only.
    return _upload(std::move(roomId), std::move(fileName),
                   [bytes = std::move(bytes)](const backend::StorageBucket& bucket, QString objectName,
                                              backend::FileOptions options) mutable {
                       return bucket.upload(std::move(objectName), std::move(bytes), std::move(options));
                   });
}

Task<QString> FileUploadService::uploadLocalFile(QString roomId, QString localPath, QString fileName)
{
    return _upload(std::move(roomId), std::move(fileName),
                   [localPath = std::move(localPath)](const backend::StorageBucket& bucket, QString objectName,
                                                      backend::FileOptions options) {
                       auto file = std::make_shared<QFile>(localPath);
                       // This throws inside the send call, so _upload rewraps it like any other
                       // upload error.
                       if (!file->open(QIODevice::ReadOnly))
                           throw Error(QStringLiteral("Не удалось прочитать файл: ") + file->errorString());
                       return bucket.upload(std::move(objectName), std::shared_ptr<QIODevice>(std::move(file)),
                                            std::move(options));
                   });
}

Task<QString> FileUploadService::_upload(QString roomId, QString fileName, Send send)
{
    try {
        auto& client = backend::BackendClient::instance();
        // Nothing is uploaded without a session, and that refusal is rewrapped like every other
        // error.
        const auto session = co_await client.auth().getSession();
        if (!session)
            throw Error(QStringLiteral("Нет авторизации"));
        // The cleaned name only picks the content type; _objectName cleans the raw name again
        // itself, with the same result.
        const QString cleaned = _cleanFileName(fileName);
        const qint64 epochMillis = Clock::instance().nowMicrosSinceEpoch() / 1000;
        // The millisecond time and a fresh nonce make each object name distinct, so two sends of
        // the same file never collide.
        const QString objectName = _objectName(roomId, epochMillis, schema::buckets::objectNonce(), fileName);
        backend::FileOptions options;
        options.contentType = _getMimeType(cleaned);
        options.cacheControl = QString::fromLatin1(schema::buckets::kCacheControl);
        // With upsert off, an existing object is never overwritten.
        options.upsert = false;
        const auto bucket = client.storage().from(QString::fromLatin1(schema::buckets::kChatFiles));
        co_await send(bucket, objectName, options);
        qCDebug(lcUpload).noquote() << QStringLiteral("✅ Файл загружен: ") + objectName;
        co_return bucket.getPublicUrl(objectName);
    } catch (const std::exception& e) {
        // Every failure, including the missing session, becomes one Error with the cause's text
        // appended.
        throw Error(QStringLiteral("Ошибка загрузки файла: ") + errorText(e));
    }
}

// There is no session check and no catch here: storage errors reach the caller as they are.
Task<QString> FileUploadService::uploadVoiceMessage(QString roomId, QByteArray bytes)
{
    auto& client = backend::BackendClient::instance();
    const qint64 epochMillis = Clock::instance().nowMicrosSinceEpoch() / 1000;
    const QString objectPath = schema::buckets::voiceMessagePath(roomId, epochMillis, schema::buckets::objectNonce());
    backend::FileOptions options;
    options.contentType = QString::fromLatin1(schema::buckets::kVoiceContentType);
    options.cacheControl = QString::fromLatin1(schema::buckets::kCacheControl);
    options.upsert = false;
    const auto bucket = client.storage().from(QString::fromLatin1(schema::buckets::kVoiceMessages));
    co_await bucket.upload(objectPath, std::move(bytes), options);
    qCDebug(lcUpload).noquote() << QStringLiteral("✅ Голосовое загружено: ") + objectPath;
    co_return bucket.getPublicUrl(objectPath);
}

// Example: "\photos//a/ /b.jpg" becomes "photos/a/b.jpg". Kept pieces are not trimmed, and a blank
// path gives "".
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
