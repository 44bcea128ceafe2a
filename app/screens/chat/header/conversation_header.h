#pragma once
// The header bar: the conversation's round avatar, its name, and under it the peer's presence
// (a direct conversation) or the participant count; the call buttons and the menu at the right.
// The avatar is drawn once and again only when its picture arrives.

#include "models/chat.h"

#include <QColor>
#include <QWidget>

class QLabel;

namespace nelvik::app {

class PeerPresence;

class ConversationHeader : public QWidget {
    Q_OBJECT
public:
    ConversationHeader(Chat chat, PeerPresence* presence, QWidget* parent = nullptr);

signals:
    // The title area was clicked (it opens the conversation's information).
    void titleTapped();
    void callPressed();
    void videoCallPressed();
    // The menu button, with the point under which the menu opens.
    void menuPressed(const QPoint& globalPos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshAvatar();
    void refreshPresence();

    const Chat _chat;
    PeerPresence* _presence;
    QWidget* _titleArea;
    QLabel* _avatar;
    QLabel* _title;
    QLabel* _statusDot;
    QLabel* _subtitle;
    QColor _dotColor;
};

} // namespace nelvik::app
