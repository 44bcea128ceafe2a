// Two client processes of two users in one room on one dev server: the child signs in as bob
// and edits one of his messages and deletes another through his chat service; this process
// shows alice's open conversation, which must follow both at once, without a reload.

#include "chat_harness.h"
#include "peer_client.h"

#include "nelvik/backend/backend_client.h"
#include "screens/chat/timeline/message_timeline.h"
#include "services/chat_service.h"
#include "services/crypto_service.h"

#include <QtTest>

using namespace nelvik;
using namespace nelvik::app;
using nelvik::test::ChatHarness;
using nelvik::test::await;
using nelvik::test::spinUntil;

namespace {

// The peer: signs in as bob, edits `editedId`, deletes `deletedId`.
int runPeer(const QStringList& arguments)
{
    if (arguments.size() != 4)
        return 64;
    nelvik::test::PeerSession session(arguments.at(0), arguments.at(1));
    await([](QString id, QString edited, QString deleted) -> Task<void> {
        co_await CryptoService::instance().init();
        ChatService chats;
        co_await chats.editMessage(edited, QStringLiteral("исправлено"), id, false);
        co_await chats.deleteMessage(deleted, id);
    }(session.me().id, arguments.at(2), arguments.at(3)));
    return 0;
}

const Message* find(const MessageTimeline& timeline, const QString& id)
{
    const int index = timeline.indexOf(id);
    return index < 0 ? nullptr : &timeline.messages().at(index);
}

} // namespace

class PeerChangesTest : public QObject {
    Q_OBJECT
private slots:
    void editsAndDeletionsReachAnOpenConversation();
};

void PeerChangesTest::editsAndDeletionsReachAnOpenConversation()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    const QStringList ids = h.server().insertMessages(chat.id, h.peer().id, 3, QStringLiteral("исходный "));
    ChatScreen* screen = h.open(chat);
    const MessageTimeline& timeline = screen->state()->timeline();
    QVERIFY(spinUntil([&] { return timeline.realtimeChannel()
                                              && timeline.realtimeChannel()->state() == backend::RealtimeChannel::State::Joined; }));
    QCOMPARE(timeline.messages().size(), qsizetype(3));

    nelvik::test::PeerProcess peer(h.server(), {h.peer().id, QStringLiteral("bob@") + h.server().mailDomain(), ids.at(0), ids.at(1)});
    QVERIFY2(peer.finish(), peer.failureReport().constData());

    // The live changes arrive without a reload of the page.
    QVERIFY(spinUntil([&] {
        const Message* edited = find(timeline, ids.at(0));
        return edited && edited->content == QStringLiteral("исправлено") && edited->isEdited
               && !find(timeline, ids.at(1));
    }));
    const Message* untouched = find(timeline, ids.at(2));
    QVERIFY(untouched);
    QCOMPARE(untouched->content, QStringLiteral("исходный 3"));
    QVERIFY(!untouched->isEdited);
    // The sender stays the one the list showed.
    QCOMPARE(find(timeline, ids.at(0))->sender->id, h.peer().id);
}

int main(int argc, char** argv)
{
    return nelvik::test::twoClientsMain<PeerChangesTest>(argc, argv, runPeer);
}

#include "peer_changes_test.moc"
