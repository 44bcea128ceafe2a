/*
 * Sends a finished voice recording. onRecordingComplete starts a detached _sendVoiceMessage. That
 * call checks for a session, adds a pending timeline entry if the screen is shown, reads and
 * uploads the file, measures its length, and writes the row with an encrypted placeholder, all
 * through the Sources. fromServices builds those Sources from lambdas that capture the room id by
 * value and the cipher by reference, so they can run after the screen has closed. dispose only
 * stops anything being shown. _inFlight and sendSettled follow each send for as long as the sender
 * exists.
 */
#include "screens/chat/compose/voice_sender.h"

#include "main/app_context.h"
#include "models/message.h"
#include "nelvik/core/clock.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/guard.h"
#include "nelvik/plugins/short_sound_player.h"
#include "screens/chat/chat_screen_logging.h"
#include "screens/chat/timeline/message_timeline.h"
#include "services/chat_service.h"
#include "services/conversation_service.h"
#include "services/crypto_service.h"
#include "services/file_upload_service.h"

#include <QFile>
#include <QFileInfo>

namespace nelvik::app {

VoiceSender::Sources VoiceSender::fromServices(const Chat& chat, CryptoService& cipher)
{
    // Each source stands on its own: a send outlives a screen closed while it runs.
    Sources sources;
    sources.hasSession = [] { return ConversationService::hasSession(); };
    // Each call makes its own FileUploadService and captures only the room id, so an upload holds
    // nothing of the screen.
    sources.upload = [roomId = chat.id](QByteArray bytes) -> Task<QString> {
        FileUploadService uploads;
        co_return co_await uploads.uploadVoiceMessage(roomId, std::move(bytes));
    };
    // Without a registered ShortSoundPlayer there is no length, and measureDuration then answers
    // kFallbackDuration.
    sources.duration = [](QString path) -> Task<std::optional<std::chrono::milliseconds>> {
        auto* player = AppContext::service<plugins::ShortSoundPlayer>();
        if (!player)
            co_return std::nullopt;
        co_return co_await player->duration(std::move(path));
    };
    // The cipher is captured by reference, so the CryptoService passed in must outlive every send
    // made with these sources.
    sources.encrypt = [&cipher](QString plain) { return cipher.encrypt(plain); };
    sources.sendRow = [roomId = chat.id](QString url, std::chrono::milliseconds duration, QString placeholder) -> Task<void> {
        ChatService chats;
        co_await chats.sendVoiceMessage(roomId, std::move(url), duration, std::move(placeholder));
    };
    return sources;
}

VoiceSender::VoiceSender(Chat chat, User currentUser, Sources sources, MessageTimeline* timeline, QObject* parent)
    : QObject(parent), _chat(std::move(chat)), _currentUser(std::move(currentUser)), _sources(std::move(sources)),
      _timeline(timeline)
{
}

void VoiceSender::dispose()
{
    // Only marks the sender. Sends under way keep running and check this through shown() before
    // they touch the timeline or emit a toast.
    _disposed = true;
}

bool VoiceSender::shown() const
{
    // Also false once the timeline object is destroyed, since the QPointer then reads as null.
    return !_disposed && _timeline;
}

void VoiceSender::onRecordingComplete(const QString& path)
{
    // Detached, so the recorder's signal does not wait for the upload. After dispose a new
    // recording is not sent at all.
    if (!_disposed)
        _sendVoiceMessage(path).detach();
}

Task<std::chrono::milliseconds> VoiceSender::_getAudioDuration(QString path)
{
    co_return co_await measureDuration(_sources.duration, std::move(path));
}

Task<std::chrono::milliseconds> VoiceSender::measureDuration(DurationSource source, QString path)
{
    // A thrown error is logged and swallowed. A missing or non-positive length, such as 0 ms from
    // a player that could not read the file, also falls through to kFallbackDuration, 3000 ms.
    try {
        const auto measured = co_await source(std::move(path));
        if (measured && measured->count() > 0)
            co_return *measured;
    } catch (const std::exception& e) {
        qCDebug(lcChatScreen) << "🎤 длительность не определена:" << errorText(e);
    }
    co_return kFallbackDuration;
}

Task<void> VoiceSender::_sendVoiceMessage(QString path)
{
    // After each suspension, members are touched only under `if (guard)`, because the sender may
    // be destroyed while the send keeps going.
    Guard guard(this);
    // The frame keeps its own copy: after a suspension `this` may be gone.
    const Sources sources = _sources;
    // Counted before any check, so an early failure such as no session also reaches the decrement
    // at the end.
    ++_inFlight;
    const QFileInfo file(path);
    qCDebug(lcChatScreen).noquote() << QStringLiteral("🎤 Файл: ") + path;
    qCDebug(lcChatScreen).noquote() << QStringLiteral("🎤 Размер: ") + QString::number(file.size()) + QStringLiteral(" байт");
    // Stays empty when the screen was not shown at the start, and then nothing is removed later.
    QString entryId;
    bool sent = false;
    try {
        // Thrown into the same catch as every other failure, so the user gets the error toast and
        // sendSettled(false) follows.
        if (!sources.hasSession()) {
            qCDebug(lcChatScreen).noquote() << QStringLiteral("❌ Нет сессии!");
            throw Error(QStringLiteral("Нет сессии!"));
        }
        // The pending entry gets a temporary id from the timeline and a zero duration, so the user
        // sees the send before the upload begins.
        if (shown()) {
            entryId = _timeline->freshTempId();
            Message entry;
            entry.id = entryId;
            entry.roomId = _chat.id;
            entry.profileId = _currentUser.id;
            entry.content = QStringLiteral("🎤 Отправка...");
            entry.createdAt = Timestamp::now();
            entry.isMine = true;
            entry.sender = _currentUser;
            entry.isVoice = true;
            entry.voiceDuration = 0;
            _timeline->addPending(entry, MessageTimeline::PendingScroll::KeepOffset);
        }
        // The whole file is read into memory before the upload. A file that cannot be opened
        // becomes an Error carrying Qt's error string.
        QFile recording(path);
        if (!recording.open(QIODevice::ReadOnly))
            throw Error(QStringLiteral("Не удалось прочитать запись: ") + recording.errorString());
        QByteArray bytes = recording.readAll();
        recording.close();
        const QString url = co_await sources.upload(std::move(bytes));
        qCDebug(lcChatScreen).noquote() << QStringLiteral("🎤 Загружено: ") + url;
        // The steps below need nothing of the screen; a screen closed meanwhile still gets
        // its message written.
        const std::chrono::milliseconds duration = co_await measureDuration(sources.duration, path);
        // Microseconds divided by 1000 give milliseconds. For example, 5000123 µs gives
        // "voice_message_5000", and only the encrypted form of it is written.
        const QString placeholder = QStringLiteral("voice_message_") + QString::number(Clock::instance().nowMicrosSinceEpoch() / 1000);
        const QString encrypted = sources.encrypt(placeholder);
        co_await sources.sendRow(url, duration, encrypted);
        // Set before the screen step, so sendSettled(true) is reported even when the screen has
        // gone meanwhile.
        sent = true;
        // On success the pending entry is only removed, not replaced, and only when both the
        // sender and the screen are still there.
        if (guard && shown()) {
            if (!entryId.isEmpty())
                _timeline->remove(entryId);
            emit toastRequested(ToastIcon::Success, QStringLiteral("Голосовое отправлено"));
        }
    } catch (const std::exception& e) {
        const QString text = errorText(e);
        qCDebug(lcChatScreen).noquote() << QStringLiteral("❌ ОШИБКА отправки голосового: ") + text;
        if (guard && shown()) {
            emit toastRequested(ToastIcon::Error, QStringLiteral("Ошибка отправки голосового: ") + text);
            // Only this send's entry: other sends under way keep theirs.
            if (!entryId.isEmpty())
                _timeline->remove(entryId);
        }
    }
    // Without the sender there is no counter or signal left to update, although the send itself
    // has ended.
    if (guard) {
        --_inFlight;
        emit sendSettled(sent);
    }
}

} // namespace nelvik::app
