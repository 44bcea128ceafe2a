#pragma once
// The conversation's two short sounds, played through the platform's short-sound player.
// A sound that cannot play is dropped silently.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QObject>

#include "nelvik/core/task.h"

#include <QString>

namespace nelvik::plugins {
class ShortSoundPlayer;
}

namespace nelvik::app {

class MessageSounds : public QObject {
    Q_OBJECT
public:
    static inline const QString kSent = QStringLiteral("sounds/send_message.mp3");
    static inline const QString kArrived = QStringLiteral("sounds/message_here.mp3");

    // The registered player, or none (then only soundRequested() tells of a sound).
    explicit MessageSounds(plugins::ShortSoundPlayer* player, QObject* parent = nullptr);

    // `path` is relative to the asset prefix.
    Task<void> _playMessageSound(QString path);
    // After this no sound plays.
    void release() { _player = nullptr; }

signals:
    // A sound was asked for, whether or not the device could play it.
    void soundRequested(const QString& path);

private:
    plugins::ShortSoundPlayer* _player;
};

} // namespace nelvik::app
