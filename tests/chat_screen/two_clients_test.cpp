// Two client processes of two users in one room on one dev server: the child signs in as bob
// and sends through its own conversation screen; this process shows alice's screen and must
// see every message arrive live. The delivery latency over loopback is printed.

#include "chat_harness.h"
#include "peer_client.h"

#include "nelvik/backend/backend_client.h"
#include "screens/chat/compose/composer.h"
#include "screens/chat/compose/text_controller.h"
#include "screens/chat/timeline/message_timeline.h"

#include <QtTest>

#include <algorithm>
#include <cstdio>

using namespace nelvik;
using namespace nelvik::app;
using nelvik::test::ChatHarness;
using nelvik::test::await;
using nelvik::test::spinUntil;

namespace {

constexpr int kMessages = 20;

// The peer: signs in, opens the room, sends, prints "SENT n micros" per message.
int runPeer(const QStringList& arguments)
{
    if (arguments.size() != 4)
        return 64;
    nelvik::test::PeerSession session(arguments.at(1), arguments.at(2), arguments.at(3));
    ChatScreen screen(nelvik::test::PeerSession::directChat(arguments.at(0)), session.me());
    screen.resize(800, 600);
    screen.show();
    auto* state = screen.state();
    // The other side joined its channel before this process started.
    if (!spinUntil([&] { return state->timeline().realtimeChannel()
                                && state->timeline().realtimeChannel()->state() == backend::RealtimeChannel::State::Joined; }))
        return 2;
    for (int i = 1; i <= kMessages; ++i) {
        state->composer().messageController()->setText(QStringLiteral("e2e %1").arg(i));
        std::printf("SENT %d %lld\n", i, qlonglong(Clock::instance().nowMicrosSinceEpoch()));
        std::fflush(stdout);
        // Each send is answered before the next, so the order is the order sent.
        await(state->composer()._sendMessage());
    }
    return 0;
}

} // namespace

class TwoClientsTest : public QObject {
    Q_OBJECT
private slots:
    void messageArrivesLiveAtTheOtherClient();
};

void TwoClientsTest::messageArrivesLiveAtTheOtherClient()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    ChatScreen* screen = h.open(chat);
    auto* state = screen->state();
    QVERIFY(spinUntil([&] { return state->timeline().realtimeChannel()
                                              && state->timeline().realtimeChannel()->state() == backend::RealtimeChannel::State::Joined; }));
    QHash<int, qint64> arrived;
    connect(&state->timeline(), &MessageTimeline::changed, this, [&] {
        for (const auto& m : state->timeline().messages())
            if (m.content.startsWith(QStringLiteral("e2e ")) && !arrived.contains(m.content.mid(4).toInt()))
                arrived.insert(m.content.mid(4).toInt(), Clock::instance().nowMicrosSinceEpoch());
    });

    nelvik::test::PeerProcess peer(h.server(), {chat.id, h.peer().id, QStringLiteral("bob@") + h.server().mailDomain(),
                                                QStringLiteral("secret2")});
    QVERIFY2(peer.finish(), peer.failureReport().constData());
    const QByteArray output = peer.process().readAllStandardOutput();
    // Every send was stored before the peer ended; their live rows may still be on the way.
    QVERIFY(spinUntil([&] { return arrived.size() == kMessages; }));
    QHash<int, qint64> sent;
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() == 3 && parts.at(0) == "SENT")
            sent.insert(parts.at(1).toInt(), parts.at(2).toLongLong());
    }
    QCOMPARE(sent.size(), kMessages);
    QCOMPARE(arrived.size(), kMessages);
    // Every message once, in the order sent, and none of them as our own.
    QStringList order;
    for (const auto& m : state->timeline().messages()) {
        order << m.content;
        QVERIFY(!m.isMine);
    }
    QStringList expected;
    for (int i = 1; i <= kMessages; ++i)
        expected << QStringLiteral("e2e %1").arg(i);
    QCOMPARE(order, expected);
    QList<double> latencies;
    for (int i = 1; i <= kMessages; ++i)
        latencies << (arrived.value(i) - sent.value(i)) / 1000.0;
    std::sort(latencies.begin(), latencies.end());
    std::printf("delivery latency over loopback: median %.1f ms, max %.1f ms (%d messages)\n",
                latencies.at(latencies.size() / 2), latencies.last(), kMessages);
}

int main(int argc, char** argv)
{
    return nelvik::test::twoClientsMain<TwoClientsTest>(argc, argv, runPeer);
}

#include "two_clients_test.moc"
