#pragma once
// Sending what is not typed: the attachment menu behind the paper-clip, a photo from the
// gallery with an optional caption, and a file of any kind. The menu and the caption dialog
// are asked for by signal (AttachmentDialogs opens them); their choices come back here.
// A file send shows an optimistic "temp_file_" entry in the timeline until it ends, and a
// failure takes away only that send's own entry.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QObject>

#include "models/chat.h"
#include "models/user.h"
#include "nelvik/core/guard.h"
#include "nelvik/core/task.h"
#include "services/file_upload_service.h"
#include "widgets/toast/toast.h"

#include <QByteArray>
#include <QColor>
#include <QString>

#include <functional>
#include <optional>

namespace nelvik::app {

class ChatService;
class MessageTimeline;

// A picked picture and the bytes its caption dialog shows.
struct PhotoDraft {
    PickedFile file;
    QByteArray bytes;
};

class Attachments : public QObject {
    Q_OBJECT
public:
    struct Sources {
        // The gallery's chosen file, or none; throws when the dialog fails.
        std::function<Task<std::optional<QString>>()> pickImage;
        std::function<Task<std::optional<PickedFile>>()> pickFile;
        std::function<Task<bool>()> hasSession;
        // Stores a picture in the media bucket (never replacing an object) and gives its public URL.
        std::function<Task<QString>(QString objectPath, QByteArray bytes, QString contentType)> uploadPhoto;
        // Streams the file at `localPath` into the files bucket and gives its public URL.
        std::function<Task<QString>(QString localPath, QString fileName)> uploadFile;
        std::function<Task<void>(QString imageUrl, QString caption)> sendPhoto;
        std::function<Task<QString>(QString fileUrl, QString fileName, qint64 fileSize)> sendFile;
    };
    static Sources fromServices(const Chat& chat);

    // The menu's four tiles, in their order.
    enum class Tile { Photo, Poll, Audio, File };
    struct TileLook {
        Tile tile;
        QColor color;
        QString label;
    };
    static const QList<TileLook>& tiles();

    // `startRecording` answers the "Аудио" tile: true when a recorder took it.
    Attachments(Chat chat, User currentUser, Sources sources, MessageTimeline* timeline,
                std::function<bool()> startRecording, QObject* parent = nullptr);

    void _showAttachmentMenu();
    // A tile of the menu was chosen (the menu has closed).
    void onTileChosen(Tile tile);
    Task<void> _sendPhoto();
    Task<void> _showPhotoCaptionDialog(PickedFile file);
    // The caption dialog's "Отправить"; the caption is trimmed here.
    void onCaptionConfirmed(const PhotoDraft& draft, const QString& caption);
    Task<void> _uploadAndSendPhoto(PickedFile file, QString caption);
    Task<void> _sendFile();

    // The toast of a failed photo send, chosen by the error's text.
    static QString photoErrorToast(const QString& errorText);

    void dispose() { _disposed = true; }

signals:
    void attachmentMenuRequested();
    void photoCaptionDialogRequested(const nelvik::app::PhotoDraft& draft);
    void toastRequested(nelvik::app::ToastIcon icon, const QString& text);

private:
    const Chat _chat;
    const User _currentUser;
    Sources _sources;
    MessageTimeline* _timeline;
    std::function<bool()> _startRecording;
    bool _disposed = false;
};

} // namespace nelvik::app
