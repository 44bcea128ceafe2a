// Two client processes of two users in one room on one dev server: the child signs in as bob
// and sends through its own conversation screen; this process shows alice's screen and must
// see every message arrive live. The delivery latency over loopback is printed.

#include "chat_harness.h"

#include "platform_services.h"

#include "main/app_context.h"
#include "nelvik/backend/backend_client.h"
#include "nelvik/core/settings.h"
#include "screens/chat/compose/composer.h"
#include "screens/chat/compose/text_controller.h"
#include "screens/chat/timeline/message_timeline.h"
#include "services/auth_service.h"

#include <QProcess>
#include <QTemporaryDir>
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
int runPeer(const QString& roomId, const QString& userId, const QString& email, const QString& password)
{
    auto registry = nelvik::test::installPlatformServices();
    AppContext::set(QString(), {}, registry.get());
    const auto& settings = InstallationSettings::instance();
    backend::BackendClient::initialize(settings.requireUrl(QStringLiteral("backend_url")),
                                       settings.require(QStringLiteral("publishable_key")), {});
    await([](QString mail, QString pass, QString id) -> Task<void> {
        co_await backend::BackendClient::instance().auth().signInWithPassword(mail, pass);
        AuthService auth;
        co_await auth.saveUser(QStringLiteral("bob"), id);
    }(email, password, userId));
    Chat chat;
    chat.id = roomId;
    chat.name = QStringLiteral("Алиса");
    chat.type = QStringLiteral("direct");
    User me;
    me.id = userId;
    me.name = QStringLiteral("Боб");
    me.username = QStringLiteral("bob");
    ChatScreen screen(chat, me);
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
    backend::BackendClient::shutdown();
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

    // The peer process: its own home (secure store and session), the same server.
    QTemporaryDir home;
    const QString config = home.filePath(QStringLiteral("nelvik.conf"));
    h.server().writeClientConfig(config);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* key : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        env.insert(QString::fromLatin1(key), home.path() + QLatin1Char('/') + QString::fromLatin1(key));
    env.insert(QStringLiteral("NELVIK_CONFIG_FILE"), config);
    QProcess peer;
    peer.setProcessEnvironment(env);
    peer.setProcessChannelMode(QProcess::SeparateChannels);
    peer.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--peer"), chat.id, h.peer().id, QStringLiteral("bob@") + h.server().mailDomain(),
                QStringLiteral("secret2")});
    QVERIFY(peer.waitForStarted());
    QVERIFY(spinUntil([&] { return peer.state() == QProcess::NotRunning; }, 60'000));
    const QByteArray output = peer.readAllStandardOutput();
    QCOMPARE(peer.exitCode(), 0);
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
    QApplication app(argc, argv);
    if (argc == 6 && QByteArray(argv[1]) == "--peer")
        return runPeer(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]), QString::fromUtf8(argv[4]),
                       QString::fromUtf8(argv[5]));
    TwoClientsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "two_clients_test.moc"
