// The secure store where no keyring can be reached (the session bus points nowhere): the
// 0600 file, and a keyring chosen earlier that has gone away.

#include "secure_store_test_cases.h"

#include "secure_store/settings_preferences_store.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace nelvik;
using namespace nelvik::test;
using plugins::SecureStoreService;

namespace {
// Returns only the permission bits, with the file-type bits masked off, so 0600 means read and
// write for the owner alone; a path that cannot be stat'ed gives -1.
int modeOf(const QString& path)
{
    struct stat st {};
    // encodeName turns the path into the local file-name encoding that stat expects.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}
} // namespace

class SecureStoreFileTest : public QObject {
    Q_OBJECT
private slots:
    void fallsBackToTheFile()
    {
        QTemporaryDir dir;
        // Runs the shared contract cases on an empty directory; the second argument is the backend
        // name the store should report.
        checkStoreContract(dir.path(), QStringLiteral("file"));
    }

    void fileIsPrivateAndReplacedWhole()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("secure_store.json"));
        SecureStoreService store({dir.path()});
        await(store.write(QStringLiteral("user_id"), QStringLiteral("u-1")));
        // Checked again after the second write, since that write replaces the whole file and the
        // new file must also come out as 0600.
        QCOMPARE(modeOf(file), 0600);
        await(store.write(QStringLiteral("user_tag"), QStringLiteral("t")));
        QCOMPARE(modeOf(file), 0600);
        // No temporary file is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({QStringLiteral("secure_store.choice"), QStringLiteral("secure_store.json")}));

        // removeAll deletes the file itself, and a read afterwards finds nothing.
        await(store.removeAll());
        QVERIFY(!QFile::exists(file));
        QCOMPARE(await(store.read(QStringLiteral("user_id"))), std::nullopt);
    }

    void narrowsAFileReadableByOthers()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("secure_store.json"));
        {
            SecureStoreService store({dir.path()});
            await(store.write(QStringLiteral("user_id"), QStringLiteral("u-1")));
        }
        // Widens the file to 0644, readable by group and others.
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
        SecureStoreService store({dir.path()});
        QCOMPARE(await(store.read(QStringLiteral("user_id"))), std::optional<QString>(QStringLiteral("u-1")));
        // Opening and reading the file narrows it back to 0600, and the value survives.
        QCOMPARE(modeOf(file), 0600);
    }

    void unreadableContentsAreKeptAsideAndTheStoreGoesOn()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("secure_store.json"));
        QFile broken(file);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // Truncated JSON that cannot be parsed.
        broken.write("{\"user_id\": \"u-1\", trunc");
        broken.close();

        SecureStoreService store({dir.path()});
        // Unparsable contents read as absent rather than as a failure, and the file is moved aside
        // under a ".unreadable" suffix.
        QCOMPARE(await(store.read(QStringLiteral("user_id"))), std::nullopt);
        QVERIFY(QFile::exists(file + QStringLiteral(".unreadable")));
        await(store.write(QStringLiteral("user_id"), QStringLiteral("u-2")));
        // A fresh store on the same directory reads the new value, so writing works after the bad
        // file was set aside.
        QCOMPARE(await(SecureStoreService({dir.path()}).read(QStringLiteral("user_id"))),
                 std::optional<QString>(QStringLiteral("u-2")));
    }

    void keyringChosenEarlierThatIsGoneFailsClearly()
    {
        QTemporaryDir dir;
        {
            // The scope ends the QSettings object, which writes the choice file before the store
            // reads it.
            QSettings choice(dir.filePath(QStringLiteral("secure_store.choice")), QSettings::IniFormat);
            choice.setValue(QStringLiteral("backend"), QStringLiteral("keyring"));
            choice.setValue(QStringLiteral("entry"), QStringLiteral("0c4e6d1a"));
        }
        SecureStoreService store({dir.path()});
        // Both a read and a write fail, each with the store's error prefix.
        for (const QString& failure : {failureOf(store.read(QStringLiteral("user_id"))),
                                       failureOf(store.write(QStringLiteral("user_id"), QStringLiteral("x")))}) {
            QVERIFY2(failure.startsWith(QStringLiteral("Ошибка защищённого хранилища: ")), qPrintable(failure));
        }
        // The sign-in stays where it was: nothing moved into a file behind the keyring's back.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("secure_store.json"))));
        // The store still reports the keyring as its backend rather than switching to the file.
        QCOMPARE(store.backendName(), QStringLiteral("keyring"));
    }

    void preferencesSurviveARestart()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.ini"));
        {
            plugins::SettingsPreferencesStore prefs(path);
            QCOMPARE(prefs.getString(QStringLiteral("themeMode")), std::nullopt);
            QVERIFY(prefs.setString(QStringLiteral("themeMode"), QStringLiteral("Системная")));
            QVERIFY(prefs.setString(QStringLiteral("accent"), QStringLiteral("Океан")));
            // Removed before the store is destroyed, so the reopened store must not see it.
            prefs.remove(QStringLiteral("accent"));
        }
        plugins::SettingsPreferencesStore prefs(path);
        // A new store on the same path reads what the first one wrote.
        QCOMPARE(prefs.getString(QStringLiteral("themeMode")), std::optional<QString>(QStringLiteral("Системная")));
        QCOMPARE(prefs.getString(QStringLiteral("accent")), std::nullopt);
    }
};

// No widgets are needed here, so the GUI-less application is enough.
QTEST_GUILESS_MAIN(SecureStoreFileTest)
#include "secure_store_file_test.moc"
