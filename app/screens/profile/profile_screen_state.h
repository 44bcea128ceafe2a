#pragma once
// The state of the signed-in user's own profile page: the users row, the message count, the
// received gifts, and the operations on them (avatar change and removal, copying the tag and
// the invite code, signing out). The widget only draws it, so tests drive it without pixels.
//
// Every change after an asynchronous step happens only while the state lives (it dies with
// its page); backend work already started runs to its end.

#include "nelvik/plugins/file_selector.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#ifndef Q_MOC_RUN // moc cannot parse the coroutine headers
#include "nelvik/core/task.h"
#endif

#include <optional>

class QWidget;

namespace nelvik::app {

class ProfileScreenState : public QObject {
    Q_OBJECT
public:
    // `view` is the page that shows this state: toasts, dialogs and the navigation start there.
    explicit ProfileScreenState(QWidget* view);

    bool isLoading() const { return _isLoading; }
    bool isAvatarBusy() const { return _avatarBusy; }
    const std::optional<QString>& name() const { return _name; }
    const std::optional<QString>& tag() const { return _tag; }
    const std::optional<QString>& phone() const { return _phone; }
    const std::optional<QString>& birthDate() const { return _birthDate; }
    const std::optional<QString>& inviteCode() const { return _inviteCode; }
    const std::optional<QString>& role() const { return _role; }
    const std::optional<QString>& bio() const { return _bio; }
    const std::optional<QString>& avatarUrl() const { return _avatarUrl; }
    const std::optional<QString>& inviterName() const { return _inviterName; }
    bool hasAvatar() const { return _avatarUrl && !_avatarUrl->isEmpty(); }
    const QList<QJsonObject>& gifts() const { return _gifts; }
    bool isGiftsLoading() const { return _giftsLoading; }
    int giftCount() const { return _giftCount; }
    int messageCount() const { return _messageCount; }

    // The users row of the stored tag, the message count, then the gifts.
    Task<void> loadProfile();
    Task<void> loadUserGifts();
    // Picks an image and stores it as the avatar. Starts nothing while an avatar change runs.
    Task<void> pickAvatar(plugins::ImageSource source);
    // Asks for confirmation, then clears avatar_url. Starts nothing while an avatar change runs.
    Task<void> deleteAvatar();
    void copyTag();
    void copyInviteCode();
    // Ends the session (AuthService::logout), then replaces the page that holds the profile
    // with the tag screen.
    Task<void> logout();

    // The shown texts: the display name line and the tag chip.
    QString displayName() const;
    QString tagChipText() const;
    // The avatar's letter: the name's first character in upper case, "?" for no name.
    QString avatarLetter() const;

signals:
    void changed();

private:
    static Task<QString> uploadAvatar(QString userId, QString path);
    static Task<std::optional<QString>> loadInviterName(QString ownerId, QString inviteCode);
    void setBusy(bool busy);

    QPointer<QWidget> _view;
    bool _isLoading = true;
    bool _avatarBusy = false;
    std::optional<QString> _name, _tag, _phone, _birthDate, _inviteCode, _role, _bio, _avatarUrl;
    std::optional<QString> _inviterName;
    QList<QJsonObject> _gifts;
    bool _giftsLoading = true;
    int _giftCount = 0;
    int _messageCount = 0;
};

} // namespace nelvik::app
