// The process-wide client goes with the exit handlers, after the test has returned. A client
// with a refresh timer still armed cancels it then through the clock, so this program fails by
// aborting at exit when the clock is already gone. As in the app, the application object is made
// first and the client's holder exists before anything has asked for the clock.

#include "nelvik/test/await.h"
#include "nelvik/test/memory_stores.h"

#include "nelvik/backend/auth_client.h"
#include "nelvik/backend/backend_client.h"
#include "nelvik/backend/session.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QtTest>

using namespace nelvik;
using namespace nelvik::backend;

class BackendExitTest : public QObject {
    Q_OBJECT
private slots:
    void clientWithArmedRefreshOutlivesTheTest();
};

void BackendExitTest::clientWithArmedRefreshOutlivesTheTest()
{
    QVERIFY(!BackendClient::isInitialized());
    const QUrl url(QStringLiteral("http://127.0.0.1:9"));
    // Left to the exit as well: the client keeps a pointer to its store.
    auto* store = new test::MemorySecureStore;
    Session session;
    session.accessToken = QStringLiteral("access");
    session.refreshToken = QStringLiteral("refresh");
    session.expiresIn = 3600;
    session.expiresAt = QDateTime::currentSecsSinceEpoch() + 3600;
    session.user = QJsonObject{{QStringLiteral("id"), QStringLiteral("user-1")}};
    store->entries.insert(AuthClient::storageKey(url), QString::fromUtf8(QJsonDocument(session.toJson()).toJson()));

    ClientOptions options;
    options.secureStore = store;
    options.autoRefresh = true;
    BackendClient& client = BackendClient::initialize(url, QStringLiteral("publishable"), options);
    const std::optional<Session> loaded = test::await(client.auth().getSession());
    QVERIFY(loaded.has_value());
    QCOMPARE(loaded->refreshToken, session.refreshToken);
}

int main(int argc, char** argv)
{
    static QCoreApplication app(argc, argv);
    BackendExitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "exit_test.moc"
