#pragma once
// The profile card of another user, opened over the conversation when an author's avatar is
// tapped: picture, name with the role's verified badge, tag chip (a tap copies it), live
// presence, the birthday and phone rows (never known here), and "Закрыть".
//
//   ProfileDialog::open(screen, message.sender);   // a tap outside closes it as well

#include "models/user.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace nelvik::app {

class ElidedLabel;
class ModalDialog;
class PeerAvatar;
class ProfileDialogState;

class ProfileDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 340;

    explicit ProfileDialog(User user, QWidget* parent = nullptr);

    // Shows the card for `user` over `context`'s window; its state starts at once and its
    // channel goes when the card closes.
    static ModalDialog* open(QWidget* context, const User& user);

    ProfileDialogState* state() const { return _state; }

private:
    QWidget* _buildInitials();
    QWidget* _buildInfoRow(int glyph, const QString& label);
    void refresh();
    void copyTag();

    ProfileDialogState* _state;
    PeerAvatar* _avatar = nullptr;
    ElidedLabel* _name = nullptr;
    QLabel* _badge = nullptr;
    QPushButton* _tagChip = nullptr;
    QLabel* _statusDot = nullptr;
    QLabel* _statusLabel = nullptr;
};

} // namespace nelvik::app
