// The splash's routing by the stored sign-in state, against a real dev server: which screen
// follows, and when the store is wiped or kept.


#include "main/splash_screen.h"
#include "toolkit/navigator.h"

#include "devserver_fixture.h"
#include "nelvik/test/await.h"
#include "nelvik/test/memory_stores.h"

#include "nelvik/backend/backend_client.h"
#include "nelvik/core/clock.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace nelvik;
using nelvik::test::spinUntil;
using namespace nelvik::app;

// The dev server lives for the whole class; each test gets a fresh clock, an empty in-memory
// platform and a BackendClient bound to that server, all torn down again in cleanup.
class SplashTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        _server = std::make_unique<test::DevServer>();
        _server->installClientSettings();
        // The user "known" has a row on the server, so a stored tag "known" can be looked up,
        // while "vanished" has none.
        _server->createUser(QStringLiteral("known"), QStringLiteral("secret1"), QStringLiteral("Известный"));
    }

    void init()
    {
        _clock = std::make_shared<ManualClock>();
        Clock::install(_clock);
        _platform = std::make_unique<test::MemoryPlatform>();
        // The 5 s request timeout is shorter than the 10 s the route wait allows, so the
        // backend-down row can still finish routing.
        backend::BackendClient::initialize(_server->baseUrl(), _server->publishableKey(), {.requestTimeoutMs = 5000});
    }

    void cleanup()
    {
        // The client is shut down before the platform goes; a row that stopped the server gets it
        // restarted so the next row finds it running.
        backend::BackendClient::shutdown();
        _platform.reset();
        Clock::install(nullptr);
        if (!_server->isRunning())
            _server->start();
    }

    // An invalid QVariant means the key is not stored at all. Only the exact flag "true" together
    // with a tag that has a server row leads home; "TRUE" and "1" count as signed out, and a tag
    // without a row wipes the store.
    void routes_data()
    {
        QTest::addColumn<QVariant>("flag");
        QTest::addColumn<QVariant>("tag");
        QTest::addColumn<bool>("backendUp");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("wiped");
        QTest::newRow("nothing stored") << QVariant() << QVariant() << true << "AuthScreen" << false;
        QTest::newRow("flag true, tag absent") << QVariant("true") << QVariant() << true << "AuthScreen" << false;
        QTest::newRow("flag TRUE") << QVariant("TRUE") << QVariant("known") << true << "AuthScreen" << false;
        QTest::newRow("flag 1") << QVariant("1") << QVariant("known") << true << "AuthScreen" << false;
        QTest::newRow("signed in, known tag") << QVariant("true") << QVariant("known") << true << "HomeScreen" << false;
        QTest::newRow("signed in, tag without row") << QVariant("true") << QVariant("vanished") << true << "AuthScreen" << true;
        QTest::newRow("signed in, backend down") << QVariant("true") << QVariant("known") << false << "AuthScreen" << false;
    }
    void routes()
    {
        QFETCH(QVariant, flag);
        QFETCH(QVariant, tag);
        QFETCH(bool, backendUp);
        QFETCH(QString, screen);
        QFETCH(bool, wiped);
        // A reference into the platform's store, so whatever the splash writes or removes is
        // visible here after routing.
        auto& entries = _platform->secure->entries;
        if (flag.isValid())
            entries.insert(QStringLiteral("is_logged_in"), flag.toString());
        if (tag.isValid())
            entries.insert(QStringLiteral("user_tag"), tag.toString());
        // These two keys are present in every row; the wiped row expects them gone as well, and
        // every other row expects the map unchanged.
        entries.insert(QStringLiteral("user_id"), QStringLiteral("some-id"));
        entries.insert(QStringLiteral("sb-127-auth-token"), QStringLiteral("{}")); // not one of ours
        const auto before = entries;
        // The server is stopped before the splash is created, so its lookup meets an unreachable
        // backend.
        if (!backendUp)
            _server->stop();

        // Clears the log so only requests made from here on are counted.
        if (backendUp)
            _server->clearRequestLog();
        Navigator nav;
        nav.resize(800, 600);
        auto* splash = new SplashScreen;
        QSignalSpy routed(splash, &SplashScreen::routed);
        nav.push(splash);
        // One millisecond short of the delay: nothing may route yet.
        _clock->advance(SplashScreen::kDelayMs - 1);
        QCoreApplication::processEvents();
        QCOMPARE(routed.count(), 0); // waits its full second
        // The home screen it builds meanwhile (a page of no window yet) asks the server for
        // nothing before the route, and goes with a route elsewhere.
        const auto unroutedHomes = [] {
            // The home screen built ahead of time has no parent yet, so it is a top-level widget
            // and can be counted here by its object name.
            const QWidgetList all = QApplication::topLevelWidgets();
            return std::count_if(all.begin(), all.end(), [](QWidget* w) { return w->objectName() == "HomeScreen"; });
        };
        QCOMPARE(unroutedHomes(), 1);
        if (backendUp)
            QCOMPARE(_server->requestLog().size(), 0);
        // This last millisecond reaches kDelayMs; routing may still need a server round trip,
        // hence the real-time wait of up to 10 s.
        _clock->advance(1);
        QTRY_COMPARE_WITH_TIMEOUT(routed.count(), 1, 10000);
        QCOMPARE(routed.first().first().toString(), screen);
        QCOMPARE(nav.pages().size(), 1); // nothing beneath the new page
        QCOMPARE(nav.top()->objectName(), screen);
        // The prepared home screen must be gone from the top level in every row, whether it was
        // shown or not.
        QCOMPARE(unroutedHomes(), 0);
        QCOMPARE(entries.isEmpty(), wiped);
        // Rows that keep the store need every key and value to match the snapshot, foreign key
        // included.
        if (!wiped)
            QCOMPARE(entries, before);
    }

    void unreadableStoreLeadsToTheTagScreen()
    {
        // A failing store makes reads throw; the splash still routes, to the tag screen.
        _platform->secure->failing = true;
        Navigator nav;
        auto* splash = new SplashScreen;
        QSignalSpy routed(splash, &SplashScreen::routed);
        nav.push(splash);
        _clock->advance(SplashScreen::kDelayMs);
        QTRY_COMPARE(routed.count(), 1);
        QCOMPARE(routed.first().first().toString(), QStringLiteral("AuthScreen"));
    }

    // The stored state would lead to a lookup and a wipe if the splash ever routed, so an
    // untouched store proves it did nothing.
    void closedSplashRoutesNowhere()
    {
        _platform->secure->entries.insert(QStringLiteral("is_logged_in"), QStringLiteral("true"));
        _platform->secure->entries.insert(QStringLiteral("user_tag"), QStringLiteral("vanished"));
        Navigator nav;
        auto* splash = new SplashScreen;
        nav.push(splash);
        auto* other = new QWidget;
        other->setObjectName(QStringLiteral("other"));
        // The QPointer nulls itself when the splash is deleted, and the spin waits for that
        // deferred deletion.
        QPointer<SplashScreen> closed(splash);
        nav.replaceAll(other);
        QVERIFY(spinUntil([&] { return closed.isNull(); }));
        // Timers and store reads are counted after the splash is gone; at least one pending timer
        // must remain, and it is expected to be the splash's own wait.
        const int armed = _clock->pendingTimers();
        const int reads = _platform->secure->reads;
        QVERIFY(armed >= 1);
        // Advancing the full delay fires that wait, so one fewer timer is left pending.
        _clock->advance(SplashScreen::kDelayMs);
        QCOMPARE(_clock->pendingTimers(), armed - 1); // the splash's wait has run out
        // Past the wait a live splash reads the store first; the closed one did nothing.
        QCOMPARE(_platform->secure->reads, reads);
        QCOMPARE(nav.top(), other);
        QCOMPARE(_platform->secure->entries.size(), 2); // no lookup, no wipe
    }

private:
    std::unique_ptr<test::DevServer> _server;
    std::unique_ptr<test::MemoryPlatform> _platform;
    std::shared_ptr<ManualClock> _clock;
};

QTEST_MAIN(SplashTest)
#include "splash_test.moc"
