#pragma once
// The profile card's state: the presence and the role of the person shown, both kept live
// by one channel on that person's users row while the card is open. It writes nothing.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QObject>

#include "models/user.h"
#include "nelvik/backend/realtime_channel.h"
#include "nelvik/core/task.h"
#include "services/peer_profile_service.h"

#include <QColor>
#include <QPointer>
#include <QString>

#include <optional>

namespace nelvik::app {

class ProfileDialogState : public QObject {
    Q_OBJECT
public:
    explicit ProfileDialogState(User user, QObject* parent = nullptr);
    // Disposes when that has not happened yet.
    ~ProfileDialogState() override;

    const User user;

    const std::optional<QString>& status() const { return _status; }
    const std::optional<QString>& role() const { return _role; }
    bool isRoleLoading() const { return _roleLoading; }
    backend::RealtimeChannel* statusChannel() const { return _statusChannel; }

    // Takes the given presence, then starts the role lookup and the channel without waiting.
    void initState();
    // Leaves the channel; nothing arrives afterwards, also from requests still running.
    void dispose();
    bool isDisposed() const { return _disposed; }

    Task<void> _loadUserRole();
    void _subscribeToUserStatus();

    // Roles that earn the verified badge, and its colour (exact comparisons).
    static bool _shouldShowVerification(const std::optional<QString>& role);
    static QColor _getVerificationColor(const std::optional<QString>& role);

signals:
    void changed();

private:
    PeerProfileService _profiles;
    std::optional<QString> _status;
    std::optional<QString> _role;
    bool _roleLoading = true;
    QPointer<backend::RealtimeChannel> _statusChannel;
    bool _disposed = false;
};

} // namespace nelvik::app
