#pragma once
// Sending a recorded voice message: shown at once as an optimistic "🎤 Отправка..." entry of
// the timeline, the file uploaded to the voice bucket, its length measured, the row written
// through the chat service with an encrypted placeholder. The entry goes once sent; a failed
// send takes only its own entry with it, never another send's.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QObject>

#include "models/chat.h"
#include "models/user.h"
#include "nelvik/core/task.h"
#include "widgets/toast/toast.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace nelvik::app {

class CryptoService;
class MessageTimeline;

class VoiceSender : public QObject {
    Q_OBJECT
public:
    using DurationSource = std::function<Task<std::optional<std::chrono::milliseconds>>(QString path)>;
    // Each may run after the screen is gone, so none may hold on to the screen's objects.
    struct Sources {
        std::function<bool()> hasSession;
        // Stores the recording's bytes and gives the object's public URL.
        std::function<Task<QString>(QByteArray bytes)> upload;
        // The length of a local audio file; none when the player cannot tell.
        DurationSource duration;
        std::function<QString(QString plain)> encrypt;
        std::function<Task<void>(QString url, std::chrono::milliseconds duration, QString encryptedPlaceholder)> sendRow;
    };
    static Sources fromServices(const Chat& chat, CryptoService& cipher);

    // Used when the player cannot tell a recording's length.
    static constexpr std::chrono::milliseconds kFallbackDuration{3000};

    VoiceSender(Chat chat, User currentUser, Sources sources, MessageTimeline* timeline, QObject* parent = nullptr);

    // The recorder's finished file; runs without being waited for.
    void onRecordingComplete(const QString& path);

    Task<void> _sendVoiceMessage(QString path);
    Task<std::chrono::milliseconds> _getAudioDuration(QString path);

    // Sends that have not ended yet.
    int sendsInFlight() const { return _inFlight; }

    // After this nothing is shown; sends already under way run to their end.
    void dispose();

signals:
    void toastRequested(nelvik::app::ToastIcon icon, const QString& text);
    // A send ended, sent or failed.
    void sendSettled(bool sent);

private:
    static Task<std::chrono::milliseconds> measureDuration(DurationSource source, QString path);
    bool shown() const;

    const Chat _chat;
    const User _currentUser;
    Sources _sources;
    QPointer<MessageTimeline> _timeline;
    int _inFlight = 0;
    bool _disposed = false;
};

} // namespace nelvik::app
