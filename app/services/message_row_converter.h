#pragma once
// The rules that turn one `messages` row (as the backend returns it) into a Message.
//
// - display: what a page of the message list shows: texts and captions decrypted, pictures as
//   URLs, files and voice messages as ready preview texts; the sender from the embedded
//   `profiles` record when there is one.
// - live: the same for a row delivered by the realtime channel, which carries no embedded
//   profile and whose edited/deleted marks are not followed.
// - stored: contents kept as stored (the pinned banner makes its own labels).
// - lastMessage: the one-line preview of a room's newest row for the chat list.
//
// A malformed row (a missing or non-text id, room_id, profile_id or created_at, an unparsable
// time, a non-boolean flag, a non-integer size or duration, a non-text text column) throws
// nelvik::Error; the callers decide whether that skips the row or fails the whole read.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QtGlobal>

#include "models/message.h"
#include "models/user.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace nelvik::app {

class CryptoService;

class MessageRowConverter {
public:
    // Pages. `currentUser` is the screen's signed-in user (own rows carry it as sender).
    static Message display(const QJsonObject& row, const CryptoService& cipher, const User& currentUser);
    // Realtime inserts: like display, but the sender of other rows always comes from the row's
    // sender columns, edited and deleted are false, and only an exact true pins.
    static Message live(const QJsonObject& row, const CryptoService& cipher, const User& currentUser);
    // The pinned list: contents as stored, the sender always built from the row.
    static Message stored(const QJsonObject& row, const std::optional<QString>& storedUserId);
    // The chat list's newest message: `content` is the preview text, in which every occurrence
    // of `legacyBaseUrl` (when not empty) becomes `backendBaseUrl`. No sender, no reply fields.
    static Message lastMessage(const QJsonObject& row, const CryptoService& cipher,
                               const std::optional<QString>& storedUserId, const QString& legacyBaseUrl,
                               const QString& backendBaseUrl);
    // The preview text alone (before the legacy URL replacement).
    static QString previewText(const QJsonObject& row, const CryptoService& cipher);

    // Texts the list shows in place of a body.
    static QString filePreview(const std::optional<QString>& fileName); // "📎 " + name, or "📎 Файл"
    static QString voicePreview();                                     // "🎤 Голосовое сообщение"
    static QString undecryptableText();                                // "[Ошибка расшифровки]"
    static QString defaultSenderName();                                // "Пользователь"
};

} // namespace nelvik::app
