#pragma once
// The reply preview above the input bar while a reply is being composed: "Ответ @" and the
// target's author, its content on one line, and a close button. A click elsewhere on it goes
// to the target message.

#include <QWidget>

class QLabel;

namespace nelvik::app {

class Composer;
class MessageJump;

class ReplyPreview : public QWidget {
    Q_OBJECT
public:
    ReplyPreview(Composer* composer, MessageJump* jump, QWidget* parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refresh();

    Composer* _composer;
    MessageJump* _jump;
    QLabel* _replyTitle;
    QLabel* _replyText;
};

} // namespace nelvik::app
