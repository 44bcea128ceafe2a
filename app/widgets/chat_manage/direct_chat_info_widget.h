#pragma once
// The information dialog of a direct conversation: the other participant's picture, name,
// tag and phone (each copied by a tap), live presence, and blocking or unblocking that
// person. It closes with true after a block or an unblock, so that the screen reads its own
// block state again; "Закрыть" and a click outside give no result.
//
//   ModalDialog* dialog = DirectChatInfoWidget::open(screen, chat.id, me.id);
//   connect(dialog, &ModalDialog::finished, ...);   // QVariant(true) after a change

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace nelvik::app {

class DirectChatInfoWidgetState;
class ModalDialog;
class PeerAvatar;

class DirectChatInfoWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 400;

    DirectChatInfoWidget(QString chatId, QString currentUserId, QWidget* parent = nullptr);

    // Shows the dialog over `context`'s window and starts its load; its channel goes when
    // the dialog closes.
    static ModalDialog* open(QWidget* context, const QString& chatId, const QString& currentUserId);

    DirectChatInfoWidgetState* state() const { return _state; }

private:
    QWidget* buildError();
    QWidget* buildCard();
    void refresh();
    void onBlockPressed();
    void copyTag();
    void copyPhone();

    DirectChatInfoWidgetState* _state;
    QStackedLayout* _pages = nullptr;
    QWidget* _loadingPage = nullptr;
    QWidget* _errorPage = nullptr;
    QWidget* _cardPage = nullptr;
    QLabel* _errorText = nullptr;
    PeerAvatar* _avatar = nullptr;
    QLabel* _name = nullptr;
    QPushButton* _tagChip = nullptr;
    QLabel* _statusDot = nullptr;
    QLabel* _statusLabel = nullptr;
    QWidget* _phoneCard = nullptr;
    QLabel* _phone = nullptr;
    QPushButton* _block = nullptr;
};

} // namespace nelvik::app
