/*
 * Runs the paper-clip flows: the menu request, the tile choice, photo and file sends, and the
 * backend-backed Sources they call through. A photo goes _sendPhoto → _showPhotoCaptionDialog,
 * which emits photoCaptionDialogRequested; the dialog's answer comes back through
 * onCaptionConfirmed → _uploadAndSendPhoto, which checks the session, uploads, sends and reloads
 * the timeline. A file goes through _sendFile, which shows a pending timeline entry, uploads,
 * sends and then swaps the entry for a reload. Each coroutine copies or captures what it needs and
 * holds a Guard; after every await it checks the guard and _disposed before emitting or touching
 * the timeline.
 */
#include "screens/chat/compose/attachments.h"

#include "main/app_context.h"
#include "models/backend_schema.h"
#include "models/message.h"
#include "nelvik/backend/backend_client.h"
#include "nelvik/core/clock.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/guard.h"
#include "nelvik/plugins/file_selector.h"
#include "screens/chat/chat_screen_logging.h"
#include "screens/chat/timeline/message_timeline.h"
#include "services/chat_service.h"
#include "services/message_row_converter.h"

#include <QFileInfo>

namespace nelvik::app {

namespace {

// Integer division truncates, e.g. 5,004,999 µs becomes 5004 ms; the result stamps the chat media
// object path.
qint64 epochMillis()
{
    return Clock::instance().nowMicrosSinceEpoch() / 1000;
}

} // namespace

Attachments::Sources Attachments::fromServices(const Chat& chat)
{
    // The send and upload lambdas capture only the room id by value, so the Sources stay usable
    // after `chat` is gone.
    Sources sources;
    sources.pickImage = []() -> Task<std::optional<QString>> {
        auto* selector = AppContext::service<plugins::FileSelector>();
        // A missing selector becomes an exception; _sendPhoto catches it, logs it and ends without
        // a toast.
        if (!selector)
            throw Error(QStringLiteral("Диалог выбора файла недоступен"));
        co_return co_await selector->pickImage(plugins::ImageSource::Gallery);
    };
    sources.pickFile = [] { return FileUploadService::pickFile(); };
    sources.hasSession = []() -> Task<bool> {
        const auto session = co_await backend::BackendClient::instance().auth().getSession();
        co_return session.has_value();
    };
    sources.uploadPhoto = [](QString objectPath, QByteArray bytes, QString contentType) -> Task<QString> {
        auto& client = backend::BackendClient::instance();
        const auto bucket = client.storage().from(QString::fromLatin1(schema::buckets::kChatMedia));
        backend::FileOptions options;
        options.contentType = contentType;
        options.cacheControl = QString::fromLatin1(schema::buckets::kCacheControl);
        // The name is unique; an object that is there already is never replaced.
        options.upsert = false;
        co_await bucket.upload(objectPath, std::move(bytes), options);
        co_return bucket.getPublicUrl(objectPath);
    };
    sources.uploadFile = [roomId = chat.id](QString localPath, QString fileName) -> Task<QString> {
        // A fresh service per call, living only inside this coroutine's frame.
        FileUploadService service;
        co_return co_await service.uploadLocalFile(roomId, std::move(localPath), std::move(fileName));
    };
    sources.sendPhoto = [roomId = chat.id](QString url, QString caption) -> Task<void> {
        ChatService chats;
        co_await chats.sendPhotoMessage(roomId, std::move(url), std::move(caption));
    };
    sources.sendFile = [roomId = chat.id](QString url, QString name, qint64 size) -> Task<QString> {
        ChatService chats;
        co_return co_await chats.sendFileMessage(roomId, std::move(url), std::move(name), size);
    };
    return sources;
}

// Built once on the first call and returned by reference; the list order is the Tile enum's order,
// which is the menu's order.
const QList<Attachments::TileLook>& Attachments::tiles()
{
    static const QList<TileLook> looks = {
        {Tile::Photo, QColor(0xFF2196F3), QStringLiteral("Фото")},
        {Tile::Poll, QColor(0xFF4CAF50), QStringLiteral("Опрос")},
        {Tile::Audio, QColor(0xFFF44336), QStringLiteral("Аудио")},
        {Tile::File, QColor(0xFFFF9800), QStringLiteral("Файл")},
    };
    return looks;
}

Attachments::Attachments(Chat chat, User currentUser, Sources sources, MessageTimeline* timeline,
                         std::function<bool()> startRecording, QObject* parent)
    : QObject(parent), _chat(std::move(chat)), _currentUser(std::move(currentUser)), _sources(std::move(sources)),
      _timeline(timeline), _startRecording(std::move(startRecording))
{
}

void Attachments::_showAttachmentMenu()
{
    // Once disposed, no menu is asked for.
    if (!_disposed)
        emit attachmentMenuRequested();
}

void Attachments::onTileChosen(Tile tile)
{
    if (_disposed)
        return;
    switch (tile) {
    // Photo and File run detached; each checks its own guard after every await.
    case Tile::Photo: _sendPhoto().detach(); break;
    case Tile::Poll: emit toastRequested(ToastIcon::Info, QStringLiteral("Опрос в разработке")); break;
    case Tile::Audio:
        // No recorder callback, or one that answers false, gives the "in the works" toast instead.
        if (!_startRecording || !_startRecording())
            emit toastRequested(ToastIcon::Info, QStringLiteral("Аудио в разработке"));
        break;
    case Tile::File: _sendFile().detach(); break;
    }
}

Task<void> Attachments::_sendPhoto()
{
    Guard guard(this);
    // A copy of Sources lives in the coroutine frame, so the pick still has its lambdas if this
    // object goes away meanwhile.
    const Sources sources = _sources;
    std::optional<QString> path;
    try {
        path = co_await sources.pickImage();
    } catch (const std::exception& e) {
        // A failed pick is only logged; `path` stays empty, so the check below ends the send.
        qCDebug(lcChatScreen).noquote() << QStringLiteral("Ошибка выбора фото: ") + errorText(e);
    }
    // Cancelling the dialog (none), an empty path or a disposed object all end quietly.
    if (!path || path->isEmpty() || !guard || _disposed)
        co_return;
    // A named value: a braced temporary inside co_await is miscompiled by GCC 12.
    PickedFile picked{QFileInfo(*path).fileName(), *path};
    co_await _showPhotoCaptionDialog(std::move(picked));
}

Task<void> Attachments::_showPhotoCaptionDialog(PickedFile file)
{
    Guard guard(this);
    QByteArray bytes;
    try {
        // The bytes feed only the caption dialog's preview; the upload reads the file again.
        bytes = file.readAll();
    } catch (const std::exception& e) {
        qCDebug(lcChatScreen).noquote() << QStringLiteral("Ошибка чтения изображения: ") + errorText(e);
        if (guard && !_disposed)
            emit toastRequested(ToastIcon::Error, QStringLiteral("Не удалось загрузить фото"));
        co_return;
    }
    if (guard && !_disposed)
        emit photoCaptionDialogRequested(PhotoDraft{std::move(file), std::move(bytes)});
}

void Attachments::onCaptionConfirmed(const PhotoDraft& draft, const QString& caption)
{
    if (!_disposed)
        _uploadAndSendPhoto(draft.file, caption.trimmed()).detach();
}

// Checks run in order: "bucket" case-sensitively on the raw text, then 401/403/"permission", then
// "cors"/"network", else a generic toast. "Network error 403" thus gives the access toast. A
// 200-character text with no match is cut to its first 120 characters plus "...".
QString Attachments::photoErrorToast(const QString& errorText)
{
    const QString access = QStringLiteral("Ошибка доступа (401/403). Проверь права bucket в Supabase.");
    const QString network = QStringLiteral("Проблема сети/CORS. Проверь URL Supabase и доступность хоста.");
    const QString lower = errorText.toLower();
    if (errorText.contains(QLatin1String("bucket")))
        return QStringLiteral("На сервере не настроен bucket chat_media или нет прав доступа");
    if (errorText.contains(QLatin1String("401")) || errorText.contains(QLatin1String("403"))
        || lower.contains(QLatin1String("permission")))
        return access;
    if (lower.contains(QLatin1String("cors")) || lower.contains(QLatin1String("network")))
        return network;
    const QString shownText = errorText.size() > 120 ? errorText.left(120) + QStringLiteral("...") : errorText;
    return QStringLiteral("Ошибка отправки фото: ") + shownText;
}

Task<void> Attachments::_uploadAndSendPhoto(PickedFile file, QString caption)
{
    Guard guard(this);
    // The send owns what it needs: the part may be gone at any co_await below.
    const Sources sources = _sources;
    const QString roomId = _chat.id;
    // The info toast comes before any network step.
    if (guard && !_disposed)
        emit toastRequested(ToastIcon::Info, QStringLiteral("Загрузка фото..."));
    try {
        // Awaited into a variable: GCC 12 miscompiles co_await inside an if condition.
        const bool signedIn = co_await sources.hasSession();
        // A missing session is turned into an error so that it ends in the same catch and toast as
        // an upload failure.
        if (!signedIn)
            throw Error(QStringLiteral("Нет активной Supabase-сессии"));
        QByteArray bytes = file.readAll();
        // Extension, object path and content type all come from the file name, so they agree with
        // one another.
        const QString extension = schema::buckets::pictureExtension(file.name);
        const QString objectPath = normalizeStoragePath(
            schema::buckets::chatMediaPath(roomId, epochMillis(), schema::buckets::objectNonce(), extension));
        const QString url =
            co_await sources.uploadPhoto(objectPath, std::move(bytes), schema::buckets::pictureContentType(extension));
        co_await sources.sendPhoto(url, caption);
        // Upload and send are already done here; only the toast and the reload are skipped.
        if (!guard || _disposed)
            co_return;
        emit toastRequested(ToastIcon::Success, QStringLiteral("Фото отправлено!"));
        // The photo has no pending entry, so this reload is what shows it; it is not awaited.
        _timeline->_loadMessages(false).detach();
    } catch (const std::exception& e) {
        const QString text = errorText(e);
        qCDebug(lcChatScreen).noquote() << QStringLiteral("Ошибка отправки фото: ") + text;
        if (guard && !_disposed)
            emit toastRequested(ToastIcon::Error, photoErrorToast(text));
    }
}

Task<void> Attachments::_sendFile()
{
    Guard guard(this);
    // The send owns what it needs: the part may be gone at any co_await below.
    const Sources sources = _sources;
    const std::optional<PickedFile> picked = co_await sources.pickFile();
    if (!picked || !guard || _disposed)
        co_return;
    // Kept as a local so the rest of the send does not read the member again after its awaits.
    MessageTimeline* timeline = _timeline;
    QString entryId;
    try {
        // The file is streamed from the disk by the upload; only its length is read here.
        const qint64 size = picked->size();
        // The id is kept outside the try, so the catch can take away this entry alone; it stays
        // empty if size() throws first.
        entryId = timeline->freshTempId(QStringLiteral("temp_file_"));
        Message entry;
        entry.id = entryId;
        entry.roomId = _chat.id;
        entry.profileId = _currentUser.id;
        entry.content = MessageRowConverter::filePreview(picked->name);
        entry.createdAt = Timestamp::now();
        entry.isMine = true;
        entry.sender = _currentUser;
        entry.isFile = true;
        entry.fileName = picked->name;
        entry.fileSize = size;
        // The entry is shown before the upload starts, so the file appears at once.
        timeline->addPending(entry);

        const QString url = co_await sources.uploadFile(picked->path, picked->name);
        // The id that sendFile returns is not used here.
        co_await sources.sendFile(url, picked->name, size);
        if (!guard || _disposed)
            co_return;
        emit toastRequested(ToastIcon::Success, QStringLiteral("Файл отправлен!"));
        // The pending entry is removed first, then the awaited reload brings in the stored
        // message.
        timeline->remove(entryId);
        co_await timeline->_loadMessages(false);
    } catch (const std::exception& e) {
        qCDebug(lcChatScreen).noquote() << QStringLiteral("❌ Ошибка отправки файла: ") + errorText(e);
        if (!guard || _disposed)
            co_return;
        emit toastRequested(ToastIcon::Error, QStringLiteral("Ошибка отправки файла: ") + errorText(e));
        // Only this send's entry goes; other sends in flight keep theirs.
        if (!entryId.isEmpty())
            timeline->remove(entryId);
    }
}

} // namespace nelvik::app
