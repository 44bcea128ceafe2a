// Cost of one secure-store write and read (the sign-in writes three keys). The file back end
// pays an fsync per write; the keyring one, when a session keyring runs, a D-Bus round trip.

#include "nelvik/test/await.h"

#include "secure_store/secure_store_service.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace nelvik;
using plugins::SecureStoreService;

class SecureStoreBench : public QObject {
    Q_OBJECT
private slots:
    void writeThenRead()
    {
        QTemporaryDir dir;
        SecureStoreService store({dir.path()});
        test::await(store.write(QStringLiteral("warm"), QStringLiteral("up")));
        qInfo() << "back end:" << store.backendName();
        int i = 0;
        QBENCHMARK {
            test::await(store.write(QStringLiteral("user_id"), QString::number(++i)));
            test::await(store.read(QStringLiteral("user_id")));
        }
    }
};

QTEST_GUILESS_MAIN(SecureStoreBench)
#include "secure_store_bench.moc"
