#pragma once
// One message as the conversation screen holds it. Treated as immutable: a change is a copy
// made with copyWith().

#include "models/timestamp.h"
#include "models/user.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace nelvik::app {

struct Message {
    QString id;        // a temporary "temp_..." id until the backend has the row
    QString roomId;
    QString profileId; // the author's user id
    QString content;   // decrypted text, a picture URL, or a ready preview text
    Timestamp createdAt;
    bool isMine = false;
    std::optional<User> sender; // absent only in the chat list's newest-message lookup
    bool isEdited = false;
    bool isDeleted = false;
    bool isPinned = false;
    std::optional<QString> replyToId;
    std::optional<QString> replyToContent;
    std::optional<QString> replyToSender;
    bool isVoice = false;
    std::optional<QString> voiceUrl;
    std::optional<int> voiceDuration; // whole seconds
    bool isImage = false;   // a photo or a sticker
    bool isSticker = false;
    std::optional<QString> imageCaption;
    bool isFile = false;
    std::optional<QString> fileName;
    std::optional<QString> fileUrl;
    std::optional<qint64> fileSize; // bytes
    std::optional<QString> fileMimeType;

    struct Changes {
        std::optional<QString> content;
        std::optional<QString> id;
        std::optional<bool> isPinned;
    };
    // A copy in which each given field replaces the old value; absent ones keep it.
    //   auto sent = entry.copyWith({.id = newId});
    Message copyWith(const Changes& changes = {}) const;

    // Every field counts: a row is redrawn only when its message compares unequal.
    friend bool operator==(const Message&, const Message&) = default;

    // Whether the bubble offers text editing (for a photo the caption is what is edited).
    bool canEditText() const;

    // Whether a `messages` row is a sticker. Throws nelvik::Error when `is_image` is present
    // but not a boolean.
    static bool isStickerMessage(const QJsonObject& row);
    static bool isStickerMessage(const QVariantMap& row);

    // Host names of the GIF service whose media URLs count as stickers when sent as
    // "image/png" without a caption: the service's own media domain, plus the host of the
    // configured default GIF URL.
    static QStringList gifMediaHosts();
};

} // namespace nelvik::app
