// A 50 MB file from the dev server: the app's download (streamed to a part file, renamed when
// complete) against curl fetching the same URL, rounds alternating in one run. The app's
// download runs on this process's event loop, as in the app.
// Goal: the app takes at most 1.2x curl's time (median of the rounds).

#include "devserver_fixture.h"
#include "services/downloads/download.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using nelvik::app::Download;

namespace {
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    nelvik::test::DevServer::Options options;
    options.maxBodyBytes = 64LL * 1024 * 1024;
    nelvik::test::DevServer server(options);
    constexpr qsizetype kSize = 50'000'000;
    QByteArray body(kSize, Qt::Uninitialized);
    QRandomGenerator gen(7);
    gen.fillRange(reinterpret_cast<quint32*>(body.data()), kSize / 4);
    const QUrl url = server.putObject(QStringLiteral("chat_files"), QStringLiteral("bench/big.bin"), body);
    body.clear();
    QTemporaryDir dir;

    // The app's download, waited for in the event loop as the app waits, woken by the transfer's
    // own events; or, to show what the earlier form of this benchmark timed, by a polling wait
    // that sleeps 10 ms between passes of the loop (QTest::qWaitFor): the socket is then read
    // only between naps.
    const auto download = [&](bool polling) -> double {
        const QString target = dir.filePath(QStringLiteral("ours.bin"));
        QFile::remove(target);
        Download job(url, target);
        QEventLoop loop;
        QObject::connect(&job, &Download::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(120'000, &loop, &QEventLoop::quit);
        QElapsedTimer t;
        t.start();
        job.start();
        if (polling)
            (void)QTest::qWaitFor([&] { return !job.isRunning(); }, 120'000);
        else if (job.isRunning())
            loop.exec();
        const double ms = t.nsecsElapsed() / 1e6;
        if (job.isRunning() || job.state() != Download::State::Succeeded || QFileInfo(target).size() != kSize) {
            std::printf("download failed: %s\n", qPrintable(job.errorText()));
            return -1;
        }
        return ms;
    };

    constexpr int kRounds = 7;
    std::vector<double> ours, polled, curl;
    // A round not counted: the first read of the object on the server (from disk, into its
    // caches) fell to whichever side went first.
    for (int round = -1; round < kRounds; ++round) {
        ours.push_back(download(false));
        polled.push_back(download(true));
        if (ours.back() < 0 || polled.back() < 0)
            return 1;
        const QString other = dir.filePath(QStringLiteral("curl.bin"));
        QFile::remove(other);
        QProcess process;
        QElapsedTimer t;
        t.start();
        process.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-o"), other, url.toString()});
        if (!process.waitForFinished(120'000) || process.exitCode() != 0 || QFileInfo(other).size() != kSize) {
            std::printf("curl failed\n");
            return 1;
        }
        curl.push_back(t.nsecsElapsed() / 1e6);
        if (round < 0) {
            std::printf("warm-up: app %.1f ms, app under a polling wait %.1f ms, curl %.1f ms\n", ours.back(),
                        polled.back(), curl.back());
            ours.clear();
            polled.clear();
            curl.clear();
            continue;
        }
        std::printf("round %d: app %.1f ms, app under a polling wait %.1f ms, curl %.1f ms\n", round + 1, ours.back(),
                    polled.back(), curl.back());
    }
    std::printf("under a polling wait (not judged): app %.1f ms, ratio to curl %.2f\n", median(polled),
                median(polled) / median(curl));
    const double a = median(ours), c = median(curl);
    const double ratio = a / c;
    std::printf("download of 50 MB: app %.1f ms (%.0f MB/s), curl %.1f ms, ratio %.2f\n", a, 50'000.0 / a, c, ratio);
    std::printf("goal: app download at most 1.2x curl: %s\n", ratio <= 1.2 ? "MET" : "MISSED");
    return 0;
}
