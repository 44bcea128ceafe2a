// Blocking between two client processes on one dev server: this process shows alice's
// conversation, a child process shows bob's and answers commands on its standard input. Either
// side sets or lifts the block; the other sees it at its next check (a new screen), with the
// input bar and the menu following. A screen opened before the other side blocked finds the
// block when its message is refused. Clearing the history empties both clients.

#include "chat_harness.h"
#include "peer_client.h"

#include "nelvik/backend/backend_client.h"
#include "screens/chat/compose/text_controller.h"
#include "screens/chat/header/conversation_menu.h"
#include "toolkit/confirm_dialog.h"
#include "toolkit/modal_dialog.h"
#include "toolkit/overlay.h"
#include "toolkit/popup_menu.h"

#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTextStream>
#include <QToolButton>
#include <QUrlQuery>
#include <QtTest>

#include <cstdio>
#include <iostream>

using namespace nelvik;
using namespace nelvik::app;
using nelvik::test::ChatHarness;
using nelvik::test::await;
using nelvik::test::spinUntil;

namespace {

PopupMenu* openMenu(ChatScreen* screen)
{
    screen->findChild<QToolButton*>("menuButton")->click();
    PopupMenu* menu = nullptr;
    spinUntil([&] {
        const auto menus = Overlay::of(screen)->entriesOf<PopupMenu>();
        menu = menus.isEmpty() ? nullptr : menus.last();
        return menu != nullptr;
    });
    return menu;
}

QString lastEntry(ChatScreen* screen)
{
    PopupMenu* menu = openMenu(screen);
    const QString label = menu ? menu->items().last().label : QString();
    if (menu)
        menu->dismiss();
    return label;
}

void confirm(QWidget* context)
{
    spinUntil([&] {
        for (ModalDialog* d : Overlay::of(context)->entriesOf<ModalDialog>())
            if (qobject_cast<ConfirmDialog*>(d->content())) {
                d->findChild<QPushButton*>(ConfirmDialog::kConfirmButtonName)->click();
                return true;
            }
        return false;
    });
}

bool barShown(ChatScreen* screen)
{
    return screen->findChild<QPushButton*>("unblockButton")->isVisible() && !screen->composeField()->isVisible();
}

// What a screen shows of the block: "blocked=1 bar=1 menu=Разблокировать".
QString blockLine(ChatScreen* screen)
{
    return QStringLiteral("blocked=%1 bar=%2 menu=%3")
        .arg(int(screen->state()->block().isBlocked()))
        .arg(int(barShown(screen)))
        .arg(lastEntry(screen));
}

// The peer: bob's conversation in a window of its own, driven line by line.
int runPeer(const QStringList& arguments)
{
    if (arguments.size() != 3)
        return 64;
    const QString& roomId = arguments.at(0);
    nelvik::test::PeerSession session(arguments.at(1), arguments.at(2));
    const Chat chat = nelvik::test::PeerSession::directChat(roomId);
    Navigator* navigator = &session.navigator();
    ChatScreen* screen = nullptr;
    auto open = [&] {
        screen = new ChatScreen(chat, session.me());
        navigator->replaceAll(screen);
        auto* state = screen->state();
        // Started once the first page is in and the room's channel has joined (this process
        // sleeps between commands, so the join must not be left for later).
        return spinUntil([state] {
            const auto* channel = state->timeline().realtimeChannel();
            return !state->timeline().isLoading() && state->timeline().initialLoadDone() && channel
                && channel->state() == backend::RealtimeChannel::State::Joined;
        }, 15'000);
    };
    auto reply = [](const QString& line) {
        std::printf("%s\n", line.toUtf8().constData());
        std::fflush(stdout);
    };
    auto waitForBlock = [&](bool blocked) {
        spinUntil([&] { return screen->state()->block().isBlocked() == blocked && !screen->state()->block().isWriting(); });
    };
    std::string command;
    while (std::getline(std::cin, command)) {
        if (command == "open") {
            if (!open())
                return 2;
        } else if (command == "block") {
            screen->state()->menu()._onMenuSelected(QLatin1String(ConversationMenu::kBlockUser));
            confirm(screen);
            waitForBlock(true);
        } else if (command == "unblock-bar") {
            screen->findChild<QPushButton*>("unblockButton")->click();
            waitForBlock(false);
        } else if (command == "messages-gone") {
            // Deleted rows leave an open list as they go.
            spinUntil([&] { return screen->state()->timeline().messages().isEmpty(); });
            reply(QStringLiteral("MESSAGES %1").arg(screen->state()->timeline().messages().size()));
            continue;
        } else if (command == "quit") {
            break;
        }
        reply(QStringLiteral("STATE ") + blockLine(screen));
    }
    return 0;
}

class Peer {
public:
    Peer(ChatHarness& h, const Chat& chat)
        : _peer(h.server(), {chat.id, h.peer().id, QStringLiteral("bob@") + h.server().mailDomain()},
                QProcess::ForwardedErrorChannel),
          _process(_peer.process())
    {
    }
    ~Peer()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.write("quit\n");
            _process.waitForFinished(15'000);
        }
    }

    // Sends one command and gives its answer line (empty when the child gave none).
    QString ask(const QByteArray& command)
    {
        _process.write(command + '\n');
        QString line;
        spinUntil([&] {
            if (_process.canReadLine()) {
                line = QString::fromUtf8(_process.readLine()).trimmed();
                return true;
            }
            return _process.state() == QProcess::NotRunning;
        }, 60'000);
        return line;
    }

private:
    nelvik::test::PeerProcess _peer;
    QProcess& _process;
};

bool toastIs(ChatHarness& h, const QString& text)
{
    return spinUntil([&] { return h.toast() == text; });
}

const QString kNotBlocked = QStringLiteral("STATE blocked=0 bar=0 menu=Заблокировать");
const QString kBlocked = QStringLiteral("STATE blocked=1 bar=1 menu=Разблокировать");

} // namespace

class BlockTwoClientsTest : public QObject {
    Q_OBJECT
private slots:
    void blockAndUnblockInBothDirections();
    void aMessageAfterTheOtherSideBlockedIsRefused();
    void clearingEmptiesBothClients();
};

void BlockTwoClientsTest::blockAndUnblockInBothDirections()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    h.server().insertMessages(chat.id, h.peer().id, 3);
    Peer bob(h, chat);
    QCOMPARE(bob.ask("open"), kNotBlocked);

    // Alice blocks from her menu; bob's next check shows the block, and he lifts it from his bar.
    ChatScreen* screen = h.open(chat);
    screen->state()->menu()._onMenuSelected(QLatin1String(ConversationMenu::kBlockUser));
    confirm(screen);
    QVERIFY(toastIs(h, "Пользователь заблокирован"));
    QCOMPARE(QStringLiteral("STATE ") + blockLine(screen), kBlocked);
    QCOMPARE(bob.ask("open"), kBlocked);
    QCOMPARE(bob.ask("unblock-bar"), kNotBlocked);
    // Alice's screen still shows the block; lifting it finds it gone, which is what she wanted.
    QVERIFY(barShown(screen));
    h.clearToast();
    screen->findChild<QPushButton*>("unblockButton")->click();
    QVERIFY(toastIs(h, "Пользователь разблокирован"));
    QCOMPARE(QStringLiteral("STATE ") + blockLine(screen), kNotBlocked);

    // Bob blocks from his menu; alice sees it on her next check and lifts it from her menu.
    QCOMPARE(bob.ask("block"), kBlocked);
    screen = h.open(chat);
    QCOMPARE(QStringLiteral("STATE ") + blockLine(screen), kBlocked);
    h.clearToast();
    screen->state()->menu()._onMenuSelected(QLatin1String(ConversationMenu::kBlockUser));
    QVERIFY(toastIs(h, "Пользователь разблокирован"));
    QVERIFY(!barShown(screen));
    QCOMPARE(bob.ask("open"), kNotBlocked);
    QCOMPARE(h.server().selectRows(QStringLiteral("blocks"), QUrlQuery{{"select", "*"}}).size(), 0);
}

// Alice's screen was opened before Bob blocked her: the server refuses her message, and her
// screen then shows the block as if it had known it before sending.
void BlockTwoClientsTest::aMessageAfterTheOtherSideBlockedIsRefused()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    h.server().insertMessages(chat.id, h.peer().id, 2);
    Peer bob(h, chat);
    QCOMPARE(bob.ask("open"), kNotBlocked);
    ChatScreen* screen = h.open(chat);
    auto* state = screen->state();
    QVERIFY(spinUntil([&] { return state->timeline().initialLoadDone() && !state->timeline().isLoading(); }));
    QVERIFY(!state->block().isBlocked());
    QCOMPARE(bob.ask("block"), kBlocked);

    h.clearToast();
    state->composer().messageController()->setText(QStringLiteral("ещё одно"));
    await(state->composer()._sendMessage());
    QVERIFY(toastIs(h, "Вы не можете отправлять сообщения этому пользователю"));
    QCOMPARE(QStringLiteral("STATE ") + blockLine(screen), kBlocked);
    QCOMPARE(state->timeline().messages().size(), 2);
    QCOMPARE(state->composer().messageController()->text(), QStringLiteral("ещё одно"));
    QCOMPARE(h.server().selectRows(QStringLiteral("messages"), QUrlQuery{{"room_id", "eq." + chat.id}}).size(), 2);
}

void BlockTwoClientsTest::clearingEmptiesBothClients()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    h.server().insertMessages(chat.id, h.peer().id, 5);
    Peer bob(h, chat);
    QCOMPARE(bob.ask("open"), kNotBlocked);
    ChatScreen* screen = h.open(chat);
    QTRY_VERIFY(screen->state()->timeline().realtimeChannel()
                && screen->state()->timeline().realtimeChannel()->state() == backend::RealtimeChannel::State::Joined);
    screen->state()->menu()._onMenuSelected(QLatin1String(ConversationMenu::kClearHistory));
    confirm(screen);
    QVERIFY(toastIs(h, "История очищена"));
    QVERIFY(spinUntil([&] { return !screen->state()->timeline().isLoading(); }));
    QVERIFY(screen->state()->timeline().messages().isEmpty());
    QCOMPARE(bob.ask("messages-gone"), QStringLiteral("MESSAGES 0"));
    QCOMPARE(bob.ask("open"), kNotBlocked);
    QCOMPARE(bob.ask("messages-gone"), QStringLiteral("MESSAGES 0"));
}

int main(int argc, char** argv)
{
    return nelvik::test::twoClientsMain<BlockTwoClientsTest>(argc, argv, runPeer);
}

#include "block_two_clients_test.moc"
