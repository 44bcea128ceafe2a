// A sticker page of 25 results from the GIF service's answer to the painted grid: the answer
// as the dev server gives it (fetched beforehand, not timed), then parsing it, applying the
// page, laying the grid out and painting the panel's page synchronously. Alternating rounds
// with the pictures already downloaded (each cell shows its GIF) and not yet (each cell shows
// its placeholder while its download starts). Goal: the whole step within one frame, p95 at
// most 16 ms in both.
// Run: ctest --test-dir build -L bench -R chat_screen_sticker_page -V   (under with-services.sh)

#include "devserver_fixture.h"

#include "nelvik/core/awaitables.h"
#include "screens/chat/compose/gif_search_client.h"
#include "screens/chat/compose/sticker_grid.h"
#include "screens/chat/compose/sticker_page.h"
#include "screens/chat/compose/sticker_search.h"
#include "toolkit/image_loader.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace nelvik;
using namespace nelvik::app;

namespace {

constexpr int kResults = 25;
constexpr int kRounds = 100;

QByteArray fetch(const QUrl& url)
{
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(url));
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 30'000) || reply->error() != QNetworkReply::NoError)
        qFatal("no answer from %s", qPrintable(url.path()));
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

std::int64_t threadCpuMicros()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::int64_t(t.tv_sec) * 1'000'000 + t.tv_nsec / 1000;
}

std::int64_t at(std::vector<std::int64_t> v, double q)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[size_t(q * double(v.size() - 1))];
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    test::DevServer server;
    server.installClientSettings();
    // Two queries of 25 each ("funny" has 40 results), so that rounds do not share URLs by accident.
    const QByteArray answers[2] = {
        fetch(GifSearchClient::requestUrl(server.gifHost(), server.gifApiKey(), "funny", kResults, 0)),
        fetch(GifSearchClient::requestUrl(server.gifHost(), server.gifApiKey(), "funny", kResults, 15)),
    };
    if (GifSearchClient::parseAnswer(answers[0]).size() != kResults)
        qFatal("the answer does not hold %d results", kResults);

    std::vector<std::int64_t> cached, fresh, cachedCpu, freshCpu;
    for (int round = 0; round < kRounds; ++round) {
        const bool withPictures = round % 2 == 0;
        ImageLoader::instance().clear();
        const QByteArray& answer = answers[round % 2];
        if (withPictures) {
            // Every picture downloaded beforehand, as after the user has seen this page once.
            for (const QString& url : GifSearchClient::parseAnswer(answer)) {
                bool done = false;
                [](QString u, bool* d) -> Task<void> {
                    try {
                        co_await ImageLoader::instance().load(QUrl(u));
                    } catch (...) {
                    }
                    *d = true;
                }(url, &done).detach();
                if (!QTest::qWaitFor([&] { return done; }, 10'000))
                    qFatal("a picture did not load");
            }
        }
        QByteArray body = answer;
        QStringList parsed;
        StickerSearch search([&parsed](QString, int, int) -> Task<QStringList> { co_return parsed; });
        StickerPage page(&search);
        page.resize(1000, 232);
        page.show();
        if (!QTest::qWaitForWindowExposed(&page))
            qFatal("the page was not shown");

        QElapsedTimer timer;
        const std::int64_t cpuBefore = threadCpuMicros();
        timer.start();
        parsed = GifSearchClient::parseAnswer(body);
        search._loadStickers(true).detach(); // completes at once: the answer is in hand
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        page.repaint();
        const std::int64_t micros = timer.nsecsElapsed() / 1000;
        (withPictures ? cachedCpu : freshCpu).push_back(threadCpuMicros() - cpuBefore);
        if (page.grid()->cells().size() != kResults)
            qFatal("the grid shows %lld cells", qlonglong(page.grid()->cells().size()));
        (withPictures ? cached : fresh).push_back(micros);
        // Let the downloads of the fresh round end before the next round clears the cache.
        QTest::qWait(50);
    }
    bool met = true;
    for (const auto& [name, v] : {std::pair{"pictures in", &cached}, std::pair{"downloading", &fresh}}) {
        std::printf("%-12s rounds %zu  median %.2f ms  p95 %.2f ms  max %.2f ms\n", name, v->size(), at(*v, 0.5) / 1000.0,
                    at(*v, 0.95) / 1000.0, at(*v, 1.0) / 1000.0);
        met = met && at(*v, 0.95) <= 16'000;
    }
    // The same steps in this thread's CPU time: a wall time well above it waited for a core (or
    // for the X server), not for the page's own work.
    for (const auto& [name, v] : {std::pair{"pictures in", &cachedCpu}, std::pair{"downloading", &freshCpu}})
        std::printf("%-12s CPU time: median %.2f ms  p95 %.2f ms  max %.2f ms (not judged)\n", name, at(*v, 0.5) / 1000.0,
                    at(*v, 0.95) / 1000.0, at(*v, 1.0) / 1000.0);
    std::printf("goal: %d results from the answer to the painted grid within one frame (p95 <= 16 ms): %s\n", kResults,
                met ? "MET" : "MISSED");
    return 0;
}
