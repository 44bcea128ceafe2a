#pragma once
// The signed-in user's own profile page (the home screen's profile pane): avatar with its
// role ring, name and role badge, tag chip, biography, the information card, the two counts,
// the received gifts and the sign-out button. Every creation loads the profile again.

#include "screens/profile/profile_screen_state.h"

#include <QWidget>

#ifndef Q_MOC_RUN // moc cannot parse the coroutine headers
#include "nelvik/core/task.h"
#endif

class QLabel;
class QPushButton;
class QStackedWidget;

namespace nelvik::app {

class GiftChipsView;
class ProfileAvatar;
class RoleBadge;

class ProfileScreen : public QWidget {
    Q_OBJECT
public:
    explicit ProfileScreen(QWidget* parent = nullptr);

    ProfileScreenState& state() { return *_state; }
    ProfileAvatar* avatar() const { return _avatar; }
    RoleBadge* roleBadge() const { return _badge; }
    GiftChipsView* giftChips() const { return _chips; }

    // The avatar sheet: "Галерея", "Камера" and, with an avatar, "Удалить".
    Task<void> showAvatarPicker();

private:
    void build();
    QWidget* buildInfoCard(QWidget* parent);
    QWidget* buildStats(QWidget* parent);
    QWidget* buildGiftsCard(QWidget* parent);
    void refresh();

    ProfileScreenState* _state;
    QStackedWidget* _pages = nullptr; // loading, profile
    ProfileAvatar* _avatar = nullptr;
    QLabel* _name = nullptr;
    RoleBadge* _badge = nullptr;
    QPushButton* _tagChip = nullptr;
    QWidget* _bioCard = nullptr;
    QLabel* _bio = nullptr;
    QLabel* _birthDate = nullptr;
    QLabel* _phone = nullptr;
    QLabel* _inviteCode = nullptr;
    QPushButton* _copyInvite = nullptr;
    QLabel* _inviter = nullptr;
    QLabel* _giftCount = nullptr;
    QLabel* _messageCount = nullptr;
    QLabel* _giftBadge = nullptr;
    QStackedWidget* _giftsBody = nullptr; // loading, chips, empty
    GiftChipsView* _chips = nullptr;
};

} // namespace nelvik::app
