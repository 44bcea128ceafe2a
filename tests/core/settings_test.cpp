// Installation settings: the order of sources and clear errors for missing values.

#include "nelvik/core/app_paths.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace nelvik;

class SettingsTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before any test, so every directory lookup in the tests below sees the same
    // application identity.
    void initTestCase() { applyApplicationIdentity(); }

    // Three sources are layered: the user file sets all three keys, the file named by
    // NELVIK_CONFIG_FILE sets only cipher_key, and the environment sets only mail_domain. So
    // backend_url keeps the user file's value because no later source sets it, while the other two
    // keys take the later value.
    void laterSourcesWin()
    {
        QDir().mkpath(userConfigDirectory());
        writeFile(QDir(userConfigDirectory()).filePath("nelvik.conf"),
                  "backend_url=https://user.example\ncipher_key=from-user-file\nmail_domain=user.example\n");
        // The temporary directory and its explicit.conf are removed when dir goes out of scope,
        // which is after load has read them.
        QTemporaryDir dir;
        const QString explicitFile = dir.filePath("explicit.conf");
        writeFile(explicitFile, "cipher_key=from-explicit-file\n");
        qputenv("NELVIK_CONFIG_FILE", explicitFile.toLocal8Bit());
        qputenv("NELVIK_MAIL_DOMAIN", "env.example");

        const auto s = InstallationSettings::load();
        QCOMPARE(s.require(InstallationSettings::kBackendUrl), QStringLiteral("https://user.example"));
        QCOMPARE(s.require(InstallationSettings::kCipherKey), QStringLiteral("from-explicit-file"));
        QCOMPARE(s.require(InstallationSettings::kMailDomain), QStringLiteral("env.example"));
        // Cleared so that later load calls in this process do not pick up these sources.
        qunsetenv("NELVIK_CONFIG_FILE");
        qunsetenv("NELVIK_MAIL_DOMAIN");
    }

    void missingSettingNamesItself()
    {
        // A default-constructed object is expected to hold no value for any key, so require has to
        // throw.
        InstallationSettings s;
        try {
            s.require(InstallationSettings::kPublishableKey);
            QFAIL("no error");
        } catch (const Error& e) {
            // The message has to name both the file key and its environment variable, so either
            // place can be used to supply the value.
            QVERIFY2(e.message().contains("publishable_key"), qPrintable(e.message()));
            QVERIFY(e.message().contains("NELVIK_PUBLISHABLE_KEY"));
        }
    }

    void urlSettingIsChecked_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("ok");
        // An https address is accepted, and so is plain http to the loopback address; another
        // scheme, a missing host or text that does not parse are rejected.
        QTest::newRow("https") << "https://backend.example" << true;
        QTest::newRow("http loopback") << "http://127.0.0.1:54321" << true;
        QTest::newRow("other scheme") << "ftp://backend.example" << false;
        QTest::newRow("no host") << "https://" << false;
        QTest::newRow("not a url") << "::::" << false;
    }
    void urlSettingIsChecked()
    {
        QFETCH(QString, value);
        QFETCH(bool, ok);
        InstallationSettings s;
        s.set(InstallationSettings::kBackendUrl, value);
        bool threw = false;
        try {
            s.requireUrl(InstallationSettings::kBackendUrl);
        } catch (const Error& e) {
            threw = true;
            QVERIFY(e.message().contains("backend_url"));
        }
        // threw is set only when requireUrl rejects the value. For the "ftp" row, ok is false, so
        // the row passes only if it threw.
        QCOMPARE(!threw, ok);
    }

    void perUserDirectoryFollowsIdentity()
    {
        QVERIFY(userDataDirectory().endsWith("com.quillmoor/nelvik"));
        QVERIFY(userDataDirectory().startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
    }

private:
    // A failing QVERIFY here returns from this helper only, so the calling test is marked failed
    // but goes on running. The file is closed and flushed when f is destroyed at the end of the
    // helper.
    static void writeFile(const QString& path, const QByteArray& contents)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(contents);
    }
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "settings_test.moc"
