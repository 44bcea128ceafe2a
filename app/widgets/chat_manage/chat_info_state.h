#pragma once
// The group information dialog's state: the room's row and its members as read, and leaving
// the group. Apart from the widget so that tests can drive it without pixels.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QObject>

#include "models/user.h"
#include "nelvik/core/task.h"
#include "services/group_info_service.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace nelvik::app {

class ChatInfoState : public QObject {
    Q_OBJECT
public:
    // One member as its row shows it.
    struct MemberRow {
        QString profileId;
        QString initial;             // of the name, "?" without one
        QString name;                // "Пользователь" when absent
        std::optional<QString> tag;  // without the "@"; none when absent
        std::optional<QString> avatarUrl; // not shown in the row; the profile card uses it
        bool isMe = false;
        // The member as the profile card takes them.
        User asUser() const;
    };

    ChatInfoState(QString chatId, QString currentUserId, QObject* parent = nullptr);

    const QString chatId;
    const QString currentUserId;

    const std::optional<QJsonObject>& chatInfo() const { return _chatInfo; }
    const QList<QJsonObject>& participants() const { return _participants; }
    bool isLoading() const { return _isLoading; }
    bool isLeaving() const { return _isLeaving; }

    // The header as the room row gives it.
    QString roomInitial() const;
    QString roomName() const;                    // "Без названия" when absent
    std::optional<QString> description() const;  // none when the row has none
    std::optional<QString> tag() const;          // none when absent or empty
    QList<MemberRow> memberRows() const;

    Task<void> _loadChatInfo();
    // Deletes the user's membership; true once it is gone. A leave already running makes a
    // second call return false at once.
    Task<bool> _leaveGroup();

    void dispose() { _disposed = true; }

signals:
    void changed();

private:
    std::optional<QJsonObject> _chatInfo;
    QList<QJsonObject> _participants;
    bool _isLoading = true;
    bool _isLeaving = false;
    bool _disposed = false;
};

} // namespace nelvik::app
