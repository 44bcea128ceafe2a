// Two client processes of two users in one room on one dev server: the child signs in as bob
// and edits one of his messages and deletes another through his chat service; this process
// shows alice's open conversation, which must follow both at once, without a reload.

#include "chat_harness.h"

#include "platform_services.h"

#include "main/app_context.h"
#include "nelvik/backend/backend_client.h"
#include "nelvik/core/settings.h"
#include "screens/chat/timeline/message_timeline.h"
#include "services/auth_service.h"
#include "services/chat_service.h"
#include "services/crypto_service.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

using namespace nelvik;
using namespace nelvik::app;
using nelvik::test::ChatHarness;
using nelvik::test::await;
using nelvik::test::spinUntil;

namespace {

// The peer: signs in as bob, edits `editedId`, deletes `deletedId`.
int runPeer(const QString& userId, const QString& email, const QString& editedId, const QString& deletedId)
{
    auto registry = nelvik::test::installPlatformServices();
    AppContext::set(QString(), {}, registry.get());
    const auto& settings = InstallationSettings::instance();
    backend::BackendClient::initialize(settings.requireUrl(QStringLiteral("backend_url")),
                                       settings.require(QStringLiteral("publishable_key")), {});
    await([](QString mail, QString id, QString edited, QString deleted) -> Task<void> {
        co_await CryptoService::instance().init();
        co_await backend::BackendClient::instance().auth().signInWithPassword(mail, QStringLiteral("secret2"));
        AuthService auth;
        co_await auth.saveUser(QStringLiteral("bob"), id);
        ChatService chats;
        co_await chats.editMessage(edited, QStringLiteral("исправлено"), id, false);
        co_await chats.deleteMessage(deleted, id);
    }(email, userId, editedId, deletedId));
    backend::BackendClient::shutdown();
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

    QTemporaryDir home;
    const QString config = home.filePath(QStringLiteral("nelvik.conf"));
    h.server().writeClientConfig(config);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* key : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        env.insert(QString::fromLatin1(key), home.path() + QLatin1Char('/') + QString::fromLatin1(key));
    env.insert(QStringLiteral("NELVIK_CONFIG_FILE"), config);
    QProcess peer;
    peer.setProcessEnvironment(env);
    peer.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--peer"), h.peer().id, QStringLiteral("bob@") + h.server().mailDomain(), ids.at(0), ids.at(1)});
    QVERIFY(peer.waitForStarted());
    QVERIFY(spinUntil([&] { return peer.state() == QProcess::NotRunning; }));
    QVERIFY2(peer.exitStatus() == QProcess::NormalExit && peer.exitCode() == 0,
             peer.readAllStandardError().right(1500).constData());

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
    QApplication app(argc, argv);
    if (argc == 6 && QByteArray(argv[1]) == "--peer")
        return runPeer(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]), QString::fromUtf8(argv[4]),
                       QString::fromUtf8(argv[5]));
    PeerChangesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "peer_changes_test.moc"
