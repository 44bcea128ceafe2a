// Cost of one secure-store write and read (the sign-in writes three keys). The file back end
// pays an fsync per write; the keyring one, when a session keyring runs, a D-Bus round trip.
// Prints the median of a write and a read with its goal and MET or MISSED.

#include "nelvik/test/await.h"

#include "secure_store/secure_store_service.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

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
        // The sign-in writes three keys: 15 ms a write and read keeps them under 50 ms together.
        constexpr double kGoalMs = 15.0;
        QList<double> pairs;
        for (int k = 0; k < 30; ++k) {
            QElapsedTimer t;
            t.start();
            test::await(store.write(QStringLiteral("user_id"), QString::number(++i)));
            test::await(store.read(QStringLiteral("user_id")));
            pairs.append(double(t.nsecsElapsed()) / 1e6);
        }
        std::sort(pairs.begin(), pairs.end());
        const double median = pairs.at(pairs.size() / 2);
        qInfo().noquote() << QStringLiteral("write and read: median %1 ms (goal <= %2 ms) %3")
                                 .arg(median, 0, 'f', 2)
                                 .arg(kGoalMs, 0, 'f', 0)
                                 .arg(median <= kGoalMs ? QStringLiteral("MET") : QStringLiteral("MISSED"));
    }
};

QTEST_GUILESS_MAIN(SecureStoreBench)
#include "secure_store_bench.moc"
