// The desktop's brightness from a fake desktop portal on a private bus of the test's own
// (tests/support/private-bus.sh), and the fallback where no portal answers.

#include "nelvik/test/await.h"

#include "deep_links/portal_brightness.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

using namespace nelvik;
using namespace nelvik::test;
using plugins::PortalBrightness;

// The Settings interface of the portal, answering for "color-scheme" only.
class FakePortalSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit FakePortalSettings(uint scheme) : _scheme(scheme) {}
    QDBusConnection* bus = nullptr;

public slots:
    // Older portals wrap the value twice, as here; the client takes either form.
    QDBusVariant Read(const QString& nameSpace, const QString& key)
    {
        if (nameSpace != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(_scheme)));
    }
    void change(uint scheme)
    {
        _scheme = scheme;
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(scheme));
        bus->send(signal);
    }

private:
    uint _scheme;
};

// Runs the portal on a connection and thread of its own, so the client's blocking call
// is answered. A failed check ends the case early: the thread still stops with it.
class FakePortal : public QThread {
public:
    explicit FakePortal(uint scheme) : _scheme(scheme) {}
    ~FakePortal() override
    {
        quit();
        wait();
    }
    FakePortalSettings* settings = nullptr;
    std::atomic<bool> ready{false};
    std::atomic<bool> ownsName{false};

protected:
    void run() override
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("nelvik-fake-portal"));
        FakePortalSettings object(_scheme);
        object.bus = &bus;
        bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &object, QDBusConnection::ExportAllSlots);
        ownsName = bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
        settings = &object;
        ready = true;
        exec();
        bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        settings = nullptr;
        QDBusConnection::disconnectFromBus(QStringLiteral("nelvik-fake-portal"));
    }

private:
    uint _scheme;
};

class BrightnessTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a D-Bus session bus (tests/support/private-bus.sh gives it one of its own)");
    }

    void withoutAPortalThePaletteDecides()
    {
        PortalBrightness brightness;
        QVERIFY(!brightness.isDark()); // the offscreen palette is light
        QVERIFY(!brightness.fromPortal());
    }

    void schemeValues_data()
    {
        QTest::addColumn<uint>("scheme");
        QTest::addColumn<int>("dark"); // -1: no preference
        QTest::newRow("no preference") << 0u << -1;
        QTest::newRow("dark") << 1u << 1;
        QTest::newRow("light") << 2u << 0;
        QTest::newRow("unknown") << 7u << -1;
    }
    void schemeValues()
    {
        QFETCH(uint, scheme);
        QFETCH(int, dark);
        const auto answer = PortalBrightness::darkFromScheme(scheme);
        QCOMPARE(answer.has_value() ? int(*answer) : -1, dark);
    }

    void followsThePortalAndItsChanges()
    {
        FakePortal portal(1);
        portal.start();
        QVERIFY(spinUntil([&] { return portal.ready.load(); }));
        QVERIFY2(portal.ownsName.load(), "another program of this bus holds the portal's name");

        // The portal is asked without waiting: the (light) palette until it answers.
        PortalBrightness brightness;
        QSignalSpy changed(&brightness, &PortalBrightness::changed);
        QVERIFY(!brightness.isDark());
        QVERIFY(spinUntil([&] { return changed.count() == 1; }));
        QCOMPARE(changed.takeFirst().first().toBool(), true);
        QVERIFY(brightness.isDark());
        QVERIFY(brightness.fromPortal());

        // The same signal from another program of the session is not the portal's.
        QDBusMessage spoof = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                        QStringLiteral("org.freedesktop.portal.Settings"),
                                                        QStringLiteral("SettingChanged"));
        spoof << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
              << QVariant::fromValue(QDBusVariant(2u));
        QVERIFY(QDBusConnection::sessionBus().send(spoof));
        // The bus answers this call after it has passed the signal back to us.
        QDBusPendingCallWatcher pinged(QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"))));
        QSignalSpy answered(&pinged, &QDBusPendingCallWatcher::finished);
        QVERIFY(answered.wait());
        QCoreApplication::processEvents();
        QVERIFY(brightness.isDark());
        QCOMPARE(changed.count(), 0);

        QMetaObject::invokeMethod(portal.settings, "change", Qt::QueuedConnection, Q_ARG(uint, 2u));
        QVERIFY(spinUntil([&] { return changed.count() == 1; }));
        QCOMPARE(changed.first().first().toBool(), false);
        QVERIFY(!brightness.isDark());

        // The same value again announces nothing: the next change, which comes after it on the
        // same connection, is the only one that follows.
        QMetaObject::invokeMethod(portal.settings, "change", Qt::QueuedConnection, Q_ARG(uint, 2u));
        QMetaObject::invokeMethod(portal.settings, "change", Qt::QueuedConnection, Q_ARG(uint, 1u));
        QVERIFY(spinUntil([&] { return changed.count() >= 2; }));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(1).first().toBool(), true);
    }
};

QTEST_MAIN(BrightnessTest)
#include "brightness_test.moc"
