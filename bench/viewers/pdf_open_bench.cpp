// A 200-page PDF: from the tap (the page made and shown) to its first page drawn on screen,
// against Qt PDF loading the same local file and rendering that page alone at the same size.
// Rounds alternate in one run; "cold" rounds fetch the file from the dev server first,
// "cached" rounds find it in the cache. Goal: cached tap at most 2x the bare render.

#include "test_pdf.h"
#include "viewers_harness.h"

#include "widgets/pdf_viewer/pdf_viewer.h"
#include "widgets/pdf_viewer/pdf_viewer_state.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPdfDocument>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

using nelvik::app::PdfViewer;
using nelvik::test::ViewersHarness;

namespace {
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Dark pixels in the top part of the view: the first page's title is drawn.
bool firstPageDrawn(QWidget* viewport)
{
    const QImage image = viewport->grab(QRect(0, 0, viewport->width(), std::min(viewport->height(), 200))).toImage();
    int dark = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if (qGray(image.pixel(x, y)) < 80)
                ++dark;
    return dark > 50;
}

// Notes every paint of the page view's viewport, so the picture is looked at only after one.
class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

double tapToFirstPage(ViewersHarness& h, const QUrl& url)
{
    QElapsedTimer t;
    t.start();
    auto* page = new PdfViewer(url, QStringLiteral("bench.pdf"));
    PaintWatch watch;
    page->pageView()->viewport()->installEventFilter(&watch);
    h.navigator().push(page);
    bool drawn = false;
    double loadedAt = -1;
    while (!drawn && t.elapsed() < 60'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        if (loadedAt < 0 && page->state().document())
            loadedAt = t.nsecsElapsed() / 1e6;
        if (watch.painted && page->state().document()) {
            watch.painted = false;
            drawn = firstPageDrawn(page->pageView()->viewport());
        }
    }
    const double ms = t.nsecsElapsed() / 1e6;
    std::printf("  (document ready after %.1f ms)\n", loadedAt);
    page->pageView()->viewport()->removeEventFilter(&watch);
    h.navigator().pop();
    QTest::qWait(nelvik::app::Navigator::kTransitionMs + 50);
    return drawn ? ms : -1;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ViewersHarness h;
    const QByteArray pdf = nelvik::test::makePdf(200);
    const QUrl url = h.server().putObject(QStringLiteral("chat_files"), QStringLiteral("bench/200.pdf"), pdf,
                                          QStringLiteral("application/pdf"));
    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("200.pdf"));
    QFile file(local);
    file.open(QIODevice::WriteOnly);
    file.write(pdf);
    file.close();
    const QString cache = h.cacheDir(QStringLiteral("pdf_cache"));

    constexpr int kRounds = 9;
    std::vector<double> cold, cached, bare;
    for (int round = 0; round < kRounds; ++round) {
        QDir(cache).removeRecursively();
        const double c = tapToFirstPage(h, url);
        const double w = tapToFirstPage(h, url);
        QElapsedTimer t;
        t.start();
        QPdfDocument document;
        document.load(local);
        const QSizeF points = document.pagePointSize(0);
        const int width = h.window().width() - 20;
        const QImage image = document.render(0, QSize(width, int(points.height() * width / points.width())));
        const double b = t.nsecsElapsed() / 1e6;
        if (c < 0 || w < 0 || image.isNull()) {
            std::printf("round %d failed\n", round + 1);
            return 1;
        }
        cold.push_back(c);
        cached.push_back(w);
        bare.push_back(b);
        std::printf("round %d: tap (fetched) %.1f ms, tap (cached) %.1f ms, Qt PDF alone %.1f ms\n", round + 1, c, w, b);
    }
    const double ratio = median(cached) / median(bare);
    std::printf("200-page PDF, tap to first page: fetched %.1f ms, cached %.1f ms; Qt PDF alone %.1f ms; ratio %.2f\n",
                median(cold), median(cached), median(bare), ratio);
    std::printf("goal: tap to first page at most 2x Qt PDF alone: %s\n", ratio <= 2.0 ? "MET" : "MISSED");
    return 0;
}
