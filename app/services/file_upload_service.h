#pragma once
// Choosing a file to send and storing it in the bucket of chat files, so that a file message
// can carry its public URL. Also the tidy-up of storage object paths used by photo uploads.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QtGlobal>

#include "nelvik/core/task.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace nelvik::backend {
class StorageBucket;
struct FileOptions;
} // namespace nelvik::backend

namespace nelvik::app {

// A file the user chose in the open dialog.
struct PickedFile {
    QString name; // the file name without its folder
    QString path; // the full local path
    // The whole contents; throws nelvik::Error when the file cannot be read.
    QByteArray readAll() const;
    // The length in bytes now; throws nelvik::Error when the file is gone or not a plain file.
    qint64 size() const;
};

class FileUploadService {
public:
    FileUploadService() = default;

    // Opens the file-open dialog with the document, archive, data and "all files" groups.
    // Gives none when the user cancels or the dialog fails; never throws.
    static Task<std::optional<PickedFile>> pickFile();

    // Uploads `bytes` to the chat files bucket and gives the object's public URL.
    // Every failure is an Error "Ошибка загрузки файла: " + the failure's text.
    Task<QString> uploadFile(QString roomId, QByteArray bytes, QString fileName);
    // The same for the file at `localPath`, streamed from the disk as it is sent (never read
    // into memory whole). `fileName` names the object, as chosen.
    Task<QString> uploadLocalFile(QString roomId, QString localPath, QString fileName);

    // Uploads a voice recording (m4a) into the voice bucket, never over an existing object,
    // and gives its public URL. Storage errors pass unchanged.
    Task<QString> uploadVoiceMessage(QString roomId, QByteArray bytes);

    // Internal steps, public so that their rules can be checked on their own.
    // Every character but ASCII letters, digits, '.', '_' and '-' becomes '_'; runs of '_' collapse.
    static QString _cleanFileName(const QString& fileName);
    // The content type by the last dot-separated piece of the name, lower-cased.
    static QString _getMimeType(const QString& fileName);
    // Object name in the chat files bucket: room id, '_', epoch ms, '_', nonce, '_', the cleaned name.
    static QString _objectName(const QString& roomId, qint64 epochMillis, const QString& nonce, const QString& fileName);

private:
    using Send = std::function<Task<QString>(const backend::StorageBucket& bucket, QString objectName,
                                             backend::FileOptions options)>;
    Task<QString> _upload(QString roomId, QString fileName, Send send);
};

// Backslashes become '/', empty and blank pieces disappear, the rest are joined by '/'.
QString normalizeStoragePath(const QString& path);

} // namespace nelvik::app
