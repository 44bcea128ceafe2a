#pragma once
// The group information dialog: the group's circle, name, description and tag, its members
// in a list that scrolls within the dialog, and leaving the group. Its height follows the
// window (the dialog never grows past it); it closes with true once the user has left.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QObject>

#include "models/user.h"
#include "nelvik/core/clock.h"
#include "nelvik/core/task.h"

#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace nelvik::app {

class ChatInfoState;
class ModalDialog;

class ChatInfoWidget : public QWidget {
    Q_OBJECT
public:
    ChatInfoWidget(QString chatId, QString currentUserId, QWidget* parent = nullptr);
    ~ChatInfoWidget() override;

    // Opens it over `context` as a dialog that a click outside closes; the load starts at once.
    static ModalDialog* open(QWidget* context, QString chatId, QString currentUserId);

    ChatInfoState* state() const { return _state; }
    QListWidget* memberList() const { return _members; }
    QSize sizeHint() const override { return {500, 800}; }

signals:
    // A member row was clicked (its profile card opens over the dialog).
    void memberTapped(const nelvik::app::User& member);

private:
    void refresh();
    Task<void> confirmLeave();

    ChatInfoState* _state;
    QStackedWidget* _pages;
    QLabel* _avatar;
    QLabel* _name;
    QLabel* _description;
    QWidget* _tagBlock;
    QLabel* _tag;
    QListWidget* _members;
    QPushButton* _leaveButton;
};

} // namespace nelvik::app
