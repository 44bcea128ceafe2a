// The home screen against a dev server: signed in through the sign-in screen, the list of the
// user's chats, reloads on new messages announced over the realtime channel, and overlapping
// reloads on a slow server.

#include "account_harness.h"
#include "nelvik/test/await.h"

#include "screens/auth/login_screen.h"
#include "screens/chat/chat_screen.h"
#include "screens/home/chat_pane_factory.h"
#include "screens/home/home_desktop_screen.h"
#include "screens/home/home_screen.h"

#include "nelvik/backend/realtime_channel.h"
#include "main/app_context.h"
#include "nelvik/plugins/secure_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

using namespace nelvik;
using namespace nelvik::app;
using nelvik::test::AccountHarness;

namespace {

// Chat names in list order, for checking the sort.
QStringList names(const QList<Chat>& chats)
{
    QStringList out;
    for (const Chat& c : chats)
        out << c.name;
    return out;
}

} // namespace

class HomeFlowTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<AccountHarness> h;
    // Ids the dev server gave the three users created in init.
    QString alice, bob, carol;
    // Ids of the direct room (alice and bob) and the group (all three users).
    QString direct, group;
    // Names of the chats the factory built panes for, in order; init's factory appends to it.
    QStringList builtPanes;

    HomeDesktopScreen* signInAsAlice()
    {
        auto* login = h->show(new LoginScreen(QStringLiteral("alice")));
        AccountHarness::type(login, "passwordField", QStringLiteral("secret1"));
        AccountHarness::press(login, "loginButton");
        // Returns null instead of failing, so the caller's QVERIFY reports it. It waits up to 10 s
        // for the home screen, then up to 10 s more for the first load to end.
        if (!QTest::qWaitFor([&] { return h->top<HomeScreen>() != nullptr; }, 10000))
            return nullptr;
        auto* home = h->top<HomeScreen>()->findChild<HomeDesktopScreen*>();
        if (!QTest::qWaitFor([&] { return !home->state().isLoading(); }, 10000))
            return nullptr;
        return home;
    }
    static bool joined(HomeDesktopScreen* home)
    {
        return QTest::qWaitFor(
            [&] {
                // The channel may not exist yet, so it is checked before its state.
                auto* channel = home->state().chatsChannel();
                return channel && channel->state() == backend::RealtimeChannel::State::Joined;
            },
            10000);
    }
    // A message written by bob through the row interface, as his own client would.
    void bobWrites(const QString& room, const QString& text)
    {
        // Bob signs in through the dev server for an access token. The row is then posted to the
        // REST messages endpoint with the publishable key and that bearer token, so it arrives
        // like any client's insert.
        const QJsonObject session = h->server().signIn(QStringLiteral("bob@example.com"), QStringLiteral("secret2"));
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(h->server().baseUrl().toString() + "/rest/v1/messages"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setRawHeader("apikey", h->server().publishableKey().toUtf8());
        request.setRawHeader("Authorization", "Bearer " + session.value("access_token").toString().toUtf8());
        const QJsonObject row{{"room_id", room},
                              {"profile_id", bob},
                              {"encrypted_content", h->server().encryptText(text)},
                              {"sender_name", "Боб"},
                              {"sender_tag", "bob"}};
        QNetworkReply* reply = network.post(request, QJsonDocument(row).toJson());
        // The network manager is local to this function, so the reply is waited for, up to 10 s,
        // before returning.
        QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000));
        QVERIFY2(reply->error() == QNetworkReply::NoError, reply->readAll().constData());
        reply->deleteLater();
    }

private slots:
    void init()
    {
        h = std::make_unique<AccountHarness>();
        alice = h->server().createUser("alice", "secret1", "Алиса", "alice@example.com");
        bob = h->server().createUser("bob", "secret2", "Боб", "bob@example.com");
        carol = h->server().createUser("carol", "secret3", "Кэрол", "carol@example.com");
        direct = h->server().createRoom("direct", "", {alice, bob});
        group = h->server().createRoom("group", "Команда", {alice, bob, carol});
        // The group gets 2 messages from carol, then the direct room 3 from bob, so the direct
        // room holds the newest message.
        h->server().insertMessages(group, carol, 2, "Группа ");
        h->server().insertMessages(direct, bob, 3, "Лично ");
        builtPanes.clear();
        // Real chat panes are swapped for labels that record which chats got a pane;
        // rightPaneHoldsTheConversation clears this to get a real one.
        ChatPaneFactory::set([this](const Chat& c, const User&, QWidget* parent) {
            builtPanes << c.name;
            return new QLabel(c.name, parent);
        });
    }
    void cleanup()
    {
        // Cleared before the harness goes, so no factory that captures this outlives the test.
        ChatPaneFactory::set({});
        h.reset();
    }

    void showsTheUsersChatsNewestFirst()
    {
        // A third room with no messages; only its place in the list matters.
        const QString quiet = h->server().createRoom("group", "Тишина", {alice, carol});
        Q_UNUSED(quiet);
        HomeDesktopScreen* home = signInAsAlice();
        QVERIFY(home);
        QCOMPARE(home->state().currentUser()->id, alice);
        // The direct room's newest message is the latest; the room without messages comes last.
        QCOMPARE(names(home->state().chats()), (QStringList{"Боб", "Команда", "Тишина"}));
        QCOMPARE(home->state().chats().first().lastMessage, QStringLiteral("Лично 3"));
        QCOMPARE(home->state().chats().last().lastMessage, QStringLiteral("Нет сообщений"));
        QCOMPARE(home->state().selectedChat()->name, QStringLiteral("Боб"));
        // Only the selected first chat got a pane, and only once.
        QCOMPARE(builtPanes, QStringList{"Боб"});
        QCOMPARE(h->pageCount(), 1);
    }

    void rightPaneHoldsTheConversation()
    {
        // An empty factory gives the default pane, which must be a ChatScreen.
        ChatPaneFactory::set({});
        HomeDesktopScreen* home = signInAsAlice();
        QVERIFY(home);
        QVERIFY(qobject_cast<ChatScreen*>(home->chatPane()));
    }

    void newMessageReloadsTheList()
    {
        HomeDesktopScreen* home = signInAsAlice();
        QVERIFY(home);
        QVERIFY(joined(home));
        // Select the group; its selection reload must end before we count.
        home->state().onChatSelected(home->state().chats().at(1));
        // Both counters stand at one after the selection's reload, so later counts are measured
        // from there.
        QTRY_COMPARE(home->state().refreshesFinished(), 1);
        QCOMPARE(home->state().refreshesStarted(), 1);
        // The chat key is kept to show the conversation is not rebuilt when the list reloads.
        const auto key = home->state().chatKey();
        bobWrites(direct, QStringLiteral("Свежее"));
        // At least 2, because the channel's insert announcement starts at least one more reload.
        QTRY_VERIFY(home->state().refreshesStarted() >= 2);
        QTRY_COMPARE(home->state().chats().first().lastMessage, QStringLiteral("Свежее"));
        // The selected chat is still in the list: selection and conversation stay.
        QCOMPARE(home->state().selectedChat()->name, QStringLiteral("Команда"));
        QCOMPARE(home->state().chatKey(), key);
    }

    void userWithoutChatsSelectsNothingOnReload()
    {
        const QString dave = h->server().createUser("dave", "secret4", "Дейв", "dave@example.com");
        // Dave and Bob share a room whose row is gone: its messages reach Dave's channel, and the
        // list leaves it out.
        h->server().insertRows("room_participants", QJsonArray{QJsonObject{{"room_id", "gone"}, {"profile_id", dave}},
                                                               QJsonObject{{"room_id", "gone"}, {"profile_id", bob}}});
        auto* login = h->show(new LoginScreen(QStringLiteral("dave")));
        AccountHarness::type(login, "passwordField", QStringLiteral("secret4"));
        AccountHarness::press(login, "loginButton");
        QTRY_VERIFY_WITH_TIMEOUT(h->top<HomeScreen>(), 10000);
        auto* home = h->top<HomeScreen>()->findChild<HomeDesktopScreen*>();
        QTRY_VERIFY(!home->state().isLoading());
        QVERIFY(home->state().chats().isEmpty());
        QVERIFY(!home->chatPane());
        QVERIFY(joined(home));
        // Any insert that the channel reports reloads the list, also in a room the list leaves out.
        bobWrites(QStringLiteral("gone"), QStringLiteral("Для Дейва, без комнаты"));
        // The insert reaches dave's channel, so exactly one reload runs, and it still finds no
        // chats.
        QTRY_COMPARE(home->state().refreshesFinished(), 1);
        QCOMPARE(home->state().refreshesStarted(), 1);
        QVERIFY(home->state().chats().isEmpty());
        QVERIFY(!home->state().selectedChat());
    }

    void reloadAskedDuringASlowOneRunsAfterIt()
    {
        HomeDesktopScreen* home = signInAsAlice();
        QVERIFY(home);
        // The number of participant reads so far, so that a later rise shows the running reload
        // has begun.
        const int participantReads = h->server().countRequests("GET", "/rest/v1/room_participants");
        // The running reload reads the rooms, then waits on its first message lookup.
        h->server().delayRequests(QStringLiteral("GET"), QStringLiteral("/rest/v1/messages"), 500);
        Task<void> running = home->state().refreshChats();
        QTRY_VERIFY(h->server().countRequests("GET", "/rest/v1/room_participants") > participantReads);
        // Meanwhile a new room appears, and two new messages ask for the list again.
        const QString fresh = h->server().createRoom("group", "Новая", {alice, bob});
        h->server().insertMessages(fresh, bob, 1, "Новое ");
        // Two more requests for a reload during the running one: this one is awaited, the next is
        // detached.
        Task<void> asked = home->state().refreshChats();
        home->state().refreshChats().detach();
        test::await(std::move(asked));
        // The ask was served by a reload after the running one, and that one saw the new room.
        QVERIFY(running.isReady());
        // "Новая" comes first because its message is the newest, and it is seen only because a
        // reload started after the room was created.
        QCOMPARE(names(home->state().chats()), (QStringList{"Новая", "Боб", "Команда"}));
    }

    void unknownStoredUserIsNotFound()
    {
        auto* store = AppContext::service<plugins::SecureStore>();
        QVERIFY(store);
        bool done = false;
        // The three writes run in order inside a detached coroutine; done lets the test wait until
        // all of them have finished.
        [](plugins::SecureStore* s, bool* flag) -> Task<void> {
            co_await s->write("user_tag", "ghost");
            co_await s->write("user_id", "no-such-id");
            co_await s->write("is_logged_in", "true");
            *flag = true;
        }(store, &done).detach();
        QTRY_VERIFY(done);
        // With a stored user id that matches no user, the home screen loads no user, opens no
        // channel and shows the userNotFound label.
        auto* home = h->show(new HomeScreen)->findChild<HomeDesktopScreen*>();
        QTRY_VERIFY(!home->state().isLoading());
        QVERIFY(!home->state().currentUser());
        QVERIFY(!home->state().chatsChannel());
        auto* label = home->findChild<QLabel*>(QStringLiteral("userNotFound"));
        QVERIFY(label && label->isVisible());
    }
};

QTEST_MAIN(HomeFlowTest)
#include "home_flow_test.moc"
