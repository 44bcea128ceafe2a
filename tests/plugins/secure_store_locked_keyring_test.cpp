// A keyring without a usable collection: reads answer, writes wait on a prompt (or fail where
// no prompter runs). On first use the store falls back to the file and stays there; a keyring
// chosen earlier fails clearly instead.

#include "secure_store_test_cases.h"

#include <QSettings>
#include <QTemporaryDir>

using namespace nelvik;
using namespace nelvik::test;
using plugins::SecureStoreService;

class SecureStoreLockedKeyringTest : public QObject {
    Q_OBJECT
private slots:
    void fallsBackOnFirstUseAndRemembersIt()
    {
        if (qEnvironmentVariableIsEmpty("NELVIK_KEYRING_HOME"))
            QSKIP("needs the keyring session of with-keyring.sh");
        QTemporaryDir dir;
        SecureStoreService::Options options{dir.path()};
        options.keyringProbeTimeoutMs = 1000;
        {
            SecureStoreService store(options);
            await(store.write(QStringLiteral("user_tag"), QStringLiteral("anna")));
            QCOMPARE(store.backendName(), QStringLiteral("file"));
        }
        SecureStoreService again(options);
        QCOMPARE(await(again.read(QStringLiteral("user_tag"))), std::optional<QString>(QStringLiteral("anna")));
        QCOMPARE(again.backendName(), QStringLiteral("file"));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("secure_store.json"))));
    }

    void keyringChosenEarlierThatTakesNoWritesFailsClearly()
    {
        if (qEnvironmentVariableIsEmpty("NELVIK_KEYRING_HOME"))
            QSKIP("needs the keyring session of with-keyring.sh");
        QTemporaryDir dir;
        {
            QSettings choice(dir.filePath(QStringLiteral("secure_store.choice")), QSettings::IniFormat);
            choice.setValue(QStringLiteral("backend"), QStringLiteral("keyring"));
            choice.setValue(QStringLiteral("entry"), QStringLiteral("5d1f0b7e"));
        }
        SecureStoreService::Options options{dir.path()};
        options.keyringTimeoutMs = 1000;
        SecureStoreService store(options);
        // A prompt that waits ends in the time-out; without a prompter the keyring refuses at once.
        const QString failure = failureOf(store.write(QStringLiteral("user_tag"), QStringLiteral("anna")));
        QVERIFY2(failure.startsWith(QStringLiteral("Ошибка защищённого хранилища: ")), qPrintable(failure));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("secure_store.json"))));
    }
};

QTEST_GUILESS_MAIN(SecureStoreLockedKeyringTest)
#include "secure_store_locked_keyring_test.moc"
