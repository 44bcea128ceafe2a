// Cost of one secure-store write and read (the sign-in writes three keys) on the desktop keyring,
// against the keyring's own floor measured in the same run: the same blob stored by a bare
// libsecret call, which pays only the D-Bus round trips and the keyring daemon's work (it
// re-encrypts and rewrites its keyring file on every change). Rounds alternate between the two.
// Prints both medians, the ratio, and the goal with MET or MISSED.
//
//   tests/support/with-services.sh ctest --test-dir build -R plugins_secure_store_bench -V

// Before any Qt header: glib names a struct member "signals".
#include <libsecret/secret.h>

#include "nelvik/test/await.h"

#include "secure_store/secure_store_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace nelvik;
using plugins::SecureStoreService;

namespace {

constexpr int kWarmup = 5;
constexpr int kRounds = 100;
// The store adds its own work (the job, the blob's JSON, the event loop) to the keyring's:
// a write and read within a quarter more than one bare store of the same blob.
constexpr double kGoalRatio = 1.25;

// Same shape of entry as the store's keyring module writes.
const SecretSchema* baselineSchema()
{
    static const SecretSchema schema = {
        "org.nelvik.bench.baseline",
        SECRET_SCHEMA_NONE,
        {{"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"server", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

bool bareStore(const QByteArray& blob)
{
    GError* error = nullptr;
    const gboolean ok = secret_password_store_sync(baselineSchema(), SECRET_COLLECTION_DEFAULT, "nelvik bench baseline",
                                                   blob.constData(), nullptr, &error, "user", "baseline", "server",
                                                   "nelvik-bench", nullptr);
    if (error) {
        std::fprintf(stderr, "bare libsecret store failed: %s\n", error->message);
        g_error_free(error);
    }
    return ok;
}

void bareClear()
{
    secret_password_clear_sync(baselineSchema(), nullptr, nullptr, "user", "baseline", "server", "nelvik-bench", nullptr);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double msSince(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    SecureStoreService store({dir.path()});
    // The three keys of a signed-in user: the blob the sign-in's last write stores.
    test::await(store.write(QStringLiteral("user_tag"), QStringLiteral("alice")));
    test::await(store.write(QStringLiteral("is_logged_in"), QStringLiteral("true")));
    const QString backend = store.backendName();
    std::printf("secure store back end: %s\n", qPrintable(backend));
    if (backend != QLatin1String("keyring")) {
        std::printf("no keyring in this session (run under tests/support/with-services.sh): nothing to compare\n");
        return 0;
    }

    std::vector<double> ours, bare;
    int value = 0;
    auto oursRound = [&] {
        const QString id = QStringLiteral("3f1c2a9e-%1").arg(++value, 4, 10, QLatin1Char('0'));
        QElapsedTimer t;
        t.start();
        test::await(store.write(QStringLiteral("user_id"), id));
        const auto read = test::await(store.read(QStringLiteral("user_id")));
        const double ms = msSince(t);
        if (read != id) {
            std::fprintf(stderr, "the store read back %s instead of %s\n", qPrintable(read.value_or(QString())), qPrintable(id));
            std::exit(1);
        }
        return ms;
    };
    auto bareRound = [&] {
        const QJsonObject entries{{QStringLiteral("user_tag"), QStringLiteral("alice")},
                                  {QStringLiteral("user_id"), QStringLiteral("3f1c2a9e-%1").arg(++value, 4, 10, QLatin1Char('0'))},
                                  {QStringLiteral("is_logged_in"), QStringLiteral("true")}};
        const QByteArray blob = QJsonDocument(entries).toJson(QJsonDocument::Compact);
        QElapsedTimer t;
        t.start();
        if (!bareStore(blob))
            std::exit(1);
        return msSince(t);
    };
    for (int i = 0; i < kWarmup + kRounds; ++i) {
        // Which of the two goes first alternates too, so neither always follows the other's write.
        double a = 0, b = 0;
        if (i % 2) {
            a = oursRound();
            b = bareRound();
        } else {
            b = bareRound();
            a = oursRound();
        }
        if (i >= kWarmup) {
            ours.push_back(a);
            bare.push_back(b);
        }
    }
    bareClear();

    const double o = median(ours), b = median(bare);
    const double ratio = o / b;
    std::printf("%d alternating rounds after %d warm-up rounds\n", kRounds, kWarmup);
    std::printf("bare libsecret store of the same blob: median %.2f ms (min %.2f)\n", b,
                *std::min_element(bare.begin(), bare.end()));
    std::printf("secure store write and read:           median %.2f ms (min %.2f)\n", o,
                *std::min_element(ours.begin(), ours.end()));
    std::printf("ratio %.2f (goal <= %.2f of the bare call) %s\n", ratio, kGoalRatio, ratio <= kGoalRatio ? "MET" : "MISSED");
    return 0;
}
