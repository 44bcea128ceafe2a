// The secure store against gnome-keyring in the D-Bus session of with-services.sh.

#include "secure_store_test_cases.h"

#include <QTemporaryDir>

using namespace nelvik;
using namespace nelvik::test;
using plugins::SecureStoreService;

class SecureStoreKeyringTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // The variable marks the session that with-services.sh sets up; init runs before each
        // case, so without it every case here is skipped.
        if (qEnvironmentVariableIsEmpty("NELVIK_KEYRING_HOME"))
            QSKIP("needs the keyring of tests/support/with-services.sh");
    }

    void keepsEntriesInTheKeyring()
    {
        QTemporaryDir dir;
        // Runs the shared store cases in an empty folder and requires the store to name "keyring"
        // as its back end, both before and after a restart.
        checkStoreContract(dir.path(), QStringLiteral("keyring"));
        // Nothing of the entries lies in a file.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("secure_store.json"))));
    }

    void installationsDoNotShareEntries()
    {
        QTemporaryDir first, second;
        // Two stores on different folders stand for two installations that share one keyring
        // session.
        SecureStoreService a({first.path()});
        SecureStoreService b({second.path()});
        await(a.write(QStringLiteral("user_tag"), QStringLiteral("first")));
        QCOMPARE(await(b.read(QStringLiteral("user_tag"))), std::nullopt);
        await(b.write(QStringLiteral("user_tag"), QStringLiteral("second")));
        // Wiping b must leave a's entry alone; the read from a below checks that "first" survived.
        await(b.removeAll());
        QCOMPARE(await(a.read(QStringLiteral("user_tag"))), std::optional<QString>(QStringLiteral("first")));
        await(a.removeAll());
    }
};

QTEST_GUILESS_MAIN(SecureStoreKeyringTest)
#include "secure_store_keyring_test.moc"
