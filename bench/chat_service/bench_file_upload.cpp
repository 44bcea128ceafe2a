// A 20 MB file sent to the dev server's file bucket: the app's upload (the file streamed from
// the disk) against curl posting the same bytes to the same endpoint with the same headers,
// rounds alternating in one run. Goal: the app takes at most 1.3x curl's time (medians).
// Also prints how much the process's peak memory grew during the app's uploads: streamed,
// that stays well under the file's size.

#include "chat_fixture.h"

#include "models/backend_schema.h"
#include "nelvik/backend/backend_client.h"
#include "nelvik/core/errors.h"
#include "services/file_upload_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace nelvik;
using namespace nelvik::app;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The process's peak resident memory in kB (VmHWM).
qint64 peakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    nelvik::test::DevServer::Options options;
    options.maxBodyBytes = 64LL * 1024 * 1024;
    nelvik::test::ChatFixture fixture(options);
    const QString room = fixture.server().createRoom(QStringLiteral("group"), QStringLiteral("G"), {fixture.aliceId()});

    constexpr qint64 kSize = 20LL * 1024 * 1024;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("payload.bin"));
    {
        // Written in pieces, so the bench itself never holds the file.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        QRandomGenerator gen(7);
        QByteArray piece(1024 * 1024, Qt::Uninitialized);
        for (qint64 done = 0; done < kSize; done += piece.size()) {
            gen.fillRange(reinterpret_cast<quint32*>(piece.data()), piece.size() / 4);
            file.write(piece);
        }
    }
    const auto session = backend::BackendClient::instance().auth().currentSession();
    if (!session) {
        std::printf("no session\n");
        return 1;
    }
    const QString endpoint = fixture.server().baseUrl().toString() + QStringLiteral("/storage/v1/object/")
        + QString::fromLatin1(schema::buckets::kChatFiles) + QLatin1Char('/');

    constexpr int kRounds = 7;
    std::vector<double> ours, curl;
    FileUploadService service;
    const qint64 peakBefore = peakKb();
    for (int round = 0; round < kRounds; ++round) {
        {
            QElapsedTimer t;
            t.start();
            bool done = false;
            QString failure;
            QEventLoop loop;
            [](FileUploadService* s, QString roomId, QString p, bool* finished, QString* error,
               QEventLoop* waiting) -> Task<void> {
                try {
                    co_await s->uploadLocalFile(roomId, p, QStringLiteral("payload.bin"));
                } catch (const std::exception& e) {
                    *error = errorText(e);
                }
                *finished = true;
                waiting->quit();
            }(&service, room, path, &done, &failure, &loop).detach();
            // A plain event loop, as the app runs: QTest's waits sleep between their rounds,
            // and every piece of a streamed body passes through this thread.
            if (!done) {
                QTimer::singleShot(120'000, &loop, &QEventLoop::quit);
                loop.exec();
            }
            if (!done || !failure.isEmpty()) {
                std::printf("app upload failed: %s\n", qPrintable(failure));
                return 1;
            }
            ours.push_back(t.nsecsElapsed() / 1e6);
        }
        const QString object = room + QStringLiteral("_curl_") + QString::number(round) + QStringLiteral("_payload.bin");
        QProcess process;
        QElapsedTimer t;
        t.start();
        process.start(QStringLiteral("curl"),
                      {QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                       QStringLiteral("-X"), QStringLiteral("POST"),
                       QStringLiteral("-H"), QStringLiteral("apikey: ") + fixture.server().publishableKey(),
                       QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + session->accessToken,
                       QStringLiteral("-H"), QStringLiteral("Content-Type: application/octet-stream"),
                       QStringLiteral("-H"), QStringLiteral("Cache-Control: max-age=3600"),
                       QStringLiteral("-H"), QStringLiteral("x-upsert: false"),
                       QStringLiteral("-H"), QStringLiteral("Expect:"),
                       QStringLiteral("--data-binary"), QLatin1Char('@') + path, endpoint + object});
        if (!process.waitForFinished(120'000) || process.exitCode() != 0) {
            std::printf("curl failed: %s\n", process.readAllStandardError().constData());
            return 1;
        }
        curl.push_back(t.nsecsElapsed() / 1e6);
        std::printf("round %d: app %.1f ms, curl %.1f ms\n", round + 1, ours.back(), curl.back());
    }
    const qint64 grown = peakKb() - peakBefore;
    const double a = median(ours), c = median(curl);
    const double ratio = a / c;
    std::printf("upload of 20 MB: app %.1f ms (%.0f MB/s), curl %.1f ms, ratio %.2f\n", a, 20'000.0 / a, c, ratio);
    std::printf("peak memory of the process: %.1f MB before the uploads, grew by %.1f MB during them\n",
                peakBefore / 1024.0, grown / 1024.0);
    std::printf("goal: app upload at most 1.3x curl: %s\n", ratio <= 1.3 ? "MET" : "MISSED");
    return 0;
}
