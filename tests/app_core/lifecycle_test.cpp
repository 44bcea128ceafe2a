// The root object's presence writes as the lifecycle changes, and the window's close that
// waits (at most 2 s) for the "offline" write, also when that work ends at once.

#include "nelvik/test/await.h"

#include "main/my_app.h"
#include "services/auth_service.h"

#include "devserver_fixture.h"
#include "nelvik/test/memory_stores.h"

#include "nelvik/backend/backend_client.h"
#include "nelvik/core/awaitables.h"
#include "nelvik/core/clock.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace nelvik;
using namespace nelvik::app;
using State = AppLifecycle::State;

class LifecycleTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        _server = std::make_unique<test::DevServer>();
        _server->installClientSettings();
        // Created once for the whole case with its status set to "offline"; every test's presence
        // checks read and write this one row through _userId.
        _userId = _server->createUser(QStringLiteral("present"), QStringLiteral("secret1"), QStringLiteral("П"), {},
                                      {{"status", "offline"}});
    }

    // Runs before each test, and the order matters: the client must be initialised and signed in
    // before setStatus can patch the row, and the request log is cleared last so that setup PATCH
    // is not counted by patches().
    void init()
    {
        _platform = std::make_unique<test::MemoryPlatform>();
        backend::BackendClient::initialize(_server->baseUrl(), _server->publishableKey(), {.requestTimeoutMs = 5000});
        test::await(backend::BackendClient::instance().auth().signInWithPassword(
            QStringLiteral("present@") + _server->mailDomain(), QStringLiteral("secret1")));
        // Seeds the fresh in-memory secure store with the user's id and tag, since each test gets
        // a new platform.
        _platform->secure->entries.insert(QStringLiteral("user_id"), _userId);
        _platform->secure->entries.insert(QStringLiteral("user_tag"), QStringLiteral("present"));
        setStatus(QStringLiteral("offline"));
        _server->clearRequestLog();
    }

    // Undoes init in reverse. Installing a null clock drops any ManualClock a test put in, so the
    // next test runs on real time. The server itself lives until cleanupTestCase.
    void cleanup()
    {
        backend::BackendClient::shutdown();
        _platform.reset();
        Clock::install(nullptr);
    }

    void cleanupTestCase() { _server.reset(); }

    // Only the exact text "true" counts as signed in: "TRUE" and a missing key both give no write,
    // and the status stays the "offline" set by init.
    void onlineAtStartOnlyWhenSignedIn_data()
    {
        QTest::addColumn<QVariant>("flag");
        QTest::addColumn<int>("writes");
        QTest::newRow("signed in") << QVariant("true") << 1;
        QTest::newRow("flag TRUE") << QVariant("TRUE") << 0;
        QTest::newRow("no flag") << QVariant() << 0;
    }
    void onlineAtStartOnlyWhenSignedIn()
    {
        QFETCH(QVariant, flag);
        QFETCH(int, writes);
        // An invalid QVariant leaves the key out of the store entirely rather than storing an
        // empty value.
        if (flag.isValid())
            _platform->secure->entries.insert(QStringLiteral("is_logged_in"), flag.toString());
        // On the heap and deleted only after its writes have finished, so destruction never races
        // a running presence write.
        auto* app = new MyApp;
        app->start();
        // The check of the flag ends with its write, if any.
        QVERIFY(test::spinUntil([&] { return app->presenceWritesRunning() == 0; }));
        QCOMPARE(patches(), writes);
        QCOMPARE(status(), writes ? QStringLiteral("online") : QStringLiteral("offline"));
        delete app;
    }

    void statesWritePresence_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("written"); // "" = nothing
        QTest::newRow("resumed") << int(State::Resumed) << "online";
        QTest::newRow("inactive") << int(State::Inactive) << "offline";
        QTest::newRow("paused") << int(State::Paused) << "offline";
        QTest::newRow("hidden") << int(State::Hidden) << "";
    }
    void statesWritePresence()
    {
        QFETCH(int, state);
        QFETCH(QString, written);
        // Never started and never shown, so the only presence write comes from the emitted state.
        MyApp app;
        // "away" is a value no state writes, so if it is still there no write reached the server;
        // the log is cleared after it so this PATCH is not counted.
        setStatus(QStringLiteral("away"));
        _server->clearRequestLog();
        emit app.lifecycle()->stateChanged(State(state));
        if (written.isEmpty()) {
            // A write would have been started while the state was handled.
            QCOMPARE(app.presenceWritesRunning(), 0);
            QCOMPARE(patches(), 0);
            QCOMPARE(status(), QStringLiteral("away"));
        } else {
            // The write is already counted right after the emit, so the handler starts it
            // synchronously.
            QCOMPARE(app.presenceWritesRunning(), 1);
            QVERIFY(test::spinUntil([&] { return app.presenceWritesRunning() == 0; }));
            QCOMPARE(patches(), 1);
            QCOMPARE(status(), written);
        }
    }

    // States that follow each other faster than their writes: the first write is held back by
    // the server, and what stays is the presence of the last state, never a late earlier one.
    void newestPresenceStays_data()
    {
        QTest::addColumn<QList<int>>("states");
        QTest::addColumn<QString>("stays");
        QTest::addColumn<int>("writes");
        // Two states in a row give two writes, and the later one's value is what stays.
        QTest::newRow("inactive, resumed") << QList<int>{int(State::Inactive), int(State::Resumed)} << "online" << 2;
        QTest::newRow("resumed, paused") << QList<int>{int(State::Resumed), int(State::Paused)} << "offline" << 2;
        // The two asks made during the first write are folded into the newest.
        QTest::newRow("resumed, inactive, resumed")
            << QList<int>{int(State::Resumed), int(State::Inactive), int(State::Resumed)} << "online" << 2;
    }
    void newestPresenceStays()
    {
        QFETCH(QList<int>, states);
        QFETCH(QString, stays);
        QFETCH(int, writes);
        MyApp app;
        setStatus(QStringLiteral("away"));
        _server->clearRequestLog();
        // Every PATCH to users is held for 800 ms, so each later state is emitted while the first
        // write is still in flight.
        _server->delayRequests(QStringLiteral("PATCH"), QStringLiteral("/rest/v1/users"), 800);
        for (int state : states)
            emit app.lifecycle()->stateChanged(State(state));
        QVERIFY(test::spinUntil([&] { return app.presenceWritesRunning() == 0; }));
        QCOMPARE(status(), stays);
        QCOMPARE(patches(), writes);
    }

    void windowSignalsMapToStates()
    {
        // AppLifecycle is tested here on its own with a plain widget. QTRY_ is used because
        // activation and minimising reach the widget through the event loop, not at once.
        QWidget window;
        AppLifecycle lifecycle;
        QSignalSpy states(&lifecycle, &AppLifecycle::stateChanged);
        lifecycle.watch(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QTRY_COMPARE(lifecycle.state(), State::Resumed);
        window.showMinimized();
        QTRY_COMPARE(lifecycle.state(), State::Hidden);
        window.showNormal();
        // After restore only leaving Hidden is required, not a particular state.
        QTRY_VERIFY(lifecycle.state() != State::Hidden);
    }

    void closeWaitsForTheOfflineWrite()
    {
        _platform->secure->entries.insert(QStringLiteral("is_logged_in"), QStringLiteral("true"));
        auto* app = new MyApp;
        // With WA_DeleteOnClose the app deletes itself once the close finally goes through; the
        // QPointer turning null is how the test sees that.
        app->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<MyApp> alive(app);
        app->show();
        app->start();
        QTRY_COMPARE(status(), QStringLiteral("online"));
        QSignalSpy states(app->lifecycle(), &AppLifecycle::stateChanged);
        // The first close is refused while the offline write runs, but the lifecycle has already
        // reported Detached.
        QVERIFY(!app->close()); // held until the write is done
        QCOMPARE(states.last().first().value<State>(), State::Detached);
        QVERIFY(alive && alive->isVisible());
        QTRY_VERIFY(!alive);
        QCOMPARE(status(), QStringLiteral("offline"));
    }

    void closeGivesUpAfterTwoSeconds()
    {
        // The manual clock drives both the handler's delay and the grace timer, so nothing ends
        // until the test advances it.
        auto clock = std::make_shared<ManualClock>();
        Clock::install(clock);
        QWidget window;
        AppLifecycle lifecycle;
        lifecycle.watch(&window);
        // The handler waits 60 000 clock units, far past the grace time, so only the grace limit
        // can end the close.
        lifecycle.setDetachHandler([]() -> Task<void> { co_await delay(60'000); });
        window.show();
        QVERIFY(!window.close());
        QVERIFY(lifecycle.isClosing());
        // Advancing one unit short of kDetachGraceMs still leaves the window open, and the last
        // unit closes it; this shows the limit is exactly kDetachGraceMs.
        clock->advance(AppLifecycle::kDetachGraceMs - 1);
        QVERIFY(window.isVisible());
        clock->advance(1);
        QVERIFY(!window.isVisible());
    }

    // Work that ends inside the close event that started it (nothing stored to read, a store
    // out of reach) still lets the window close; the grace time never passes here.
    void closeFollowsWorkThatEndsAtOnce_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("ends") << false;
        QTest::newRow("fails") << true;
    }
    void closeFollowsWorkThatEndsAtOnce()
    {
        QFETCH(bool, fails);
        auto clock = std::make_shared<ManualClock>();
        Clock::install(clock);
        QWidget window;
        AppLifecycle lifecycle;
        lifecycle.watch(&window);
        // In the "fails" row the handler throws instead of returning, and the close must still
        // complete.
        lifecycle.setDetachHandler([fails]() -> Task<void> {
            if (fails)
                throw Error(QStringLiteral("Защищённое хранилище недоступно"));
            co_return;
        });
        window.show();
        QVERIFY(!window.close());
        // The clock is never advanced, so the window hides only because the work ended, not
        // because the grace time ran out.
        QTRY_VERIFY(!window.isVisible());
    }

private:
    // Counts PATCH requests to users since the last clearRequestLog, which includes the ones made
    // by setStatus.
    int patches() const { return _server->countRequests(QStringLiteral("PATCH"), QStringLiteral("/rest/v1/users")); }
    QString status() const
    {
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("id"), QStringLiteral("eq.") + _userId);
        // Requires the row to exist, since first() is called on the result without a check.
        return _server->selectRows(QStringLiteral("users"), q).first().toObject().value("status").toString();
    }
    void setStatus(const QString& value)
    {
        // Goes through the signed-in client and waits for it, so it only works after init's
        // sign-in.
        test::await(backend::BackendClient::instance()
                       .from(QStringLiteral("users"))
                       .update(QJsonObject{{QStringLiteral("status"), value}})
                       .eq(QStringLiteral("id"), _userId)
                       .execute());
    }

    std::unique_ptr<test::DevServer> _server;
    std::unique_ptr<test::MemoryPlatform> _platform;
    QString _userId;
};

// QTEST_MAIN creates a full application here because the tests show and close real widgets.
QTEST_MAIN(LifecycleTest)
#include "lifecycle_test.moc"
