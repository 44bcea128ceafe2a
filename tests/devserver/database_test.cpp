// The dev server's database side in process: demo seeding that is all or nothing, errors
// that stay in the log, and writes that are durable once acknowledged.

#include "api_error.h"
#include "backend_server.h"
#include "database.h"
#include "demo_seeder.h"

#include <QtTest>
#include <QTemporaryDir>

using namespace nelvik::devserver;

class DatabaseTest : public QObject {
    Q_OBJECT
private slots:
    void seedingCutShortLeavesNothingBehind();
    void databaseErrorsStayInTheLog();
    void acknowledgedWritesSurviveAPowerLoss();
};

void DatabaseTest::seedingCutShortLeavesNothingBehind()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Database db(dir.filePath("seed.sqlite"));
    BackendServer::Options options;
    options.passwordCost = 1;
    BackendServer server(db, options);
    // A third demo user that cannot be made stops the seeding after two were.
    server.admin().createUser(QJsonObject{{"tag", "vera"}, {"password", "secret1"}, {"name", "Чужая"}});
    QVERIFY_THROWS_EXCEPTION(ApiError, DemoSeeder::seed(db, server.admin()));
    QVERIFY(db.query("SELECT tag FROM users WHERE tag IN ('anna', 'boris')").isEmpty());
    QVERIFY(db.query("SELECT 1 FROM auth_users WHERE email LIKE 'anna@%'").isEmpty());
    QVERIFY(db.query("SELECT 1 FROM rooms").isEmpty());

    db.query("DELETE FROM users WHERE tag = 'vera'");
    db.query("DELETE FROM auth_users WHERE email LIKE 'vera@%'");
    const QList<DemoSeeder::DemoUser> demo = DemoSeeder::seed(db, server.admin());
    QCOMPARE(demo.size(), 3);
    QCOMPARE(db.query("SELECT tag FROM users ORDER BY tag").size(), 3);
    // And a later start finds it seeded, with the same passwords.
    const QList<DemoSeeder::DemoUser> again = DemoSeeder::seed(db, server.admin());
    QCOMPARE(again.first().password, demo.first().password);
    QCOMPARE(db.query("SELECT tag FROM users").size(), 3);
}

void DatabaseTest::databaseErrorsStayInTheLog()
{
    Database db(":memory:");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no such function: nv_missing"));
    try {
        db.query("SELECT nv_missing(1)");
        QFAIL("accepted");
    } catch (const ApiError& e) {
        QCOMPARE(e.status(), 500);
        QCOMPARE(e.body().value("message").toString(), QStringLiteral("internal database error"));
        QVERIFY(!QJsonDocument(e.body()).toJson().contains("nv_missing"));
    }
}

void DatabaseTest::acknowledgedWritesSurviveAPowerLoss()
{
    QTemporaryDir dir;
    Database db(dir.filePath("sync.sqlite"));
    QCOMPARE(db.query("PRAGMA journal_mode").first().first().toString(), QStringLiteral("wal"));
    QCOMPARE(db.query("PRAGMA synchronous").first().first().toInt(), 2); // FULL: the WAL is synced at every commit
}

QTEST_GUILESS_MAIN(DatabaseTest)
#include "database_test.moc"
