// The PDF page against the dev server: real pages from Qt PDF in their module, the cache, and
// every way a file can fail to become pages.

#include "test_pdf.h"
#include "viewers_harness.h"

#include "services/downloads/download.h"
#include "services/downloads/download_cache.h"
#include "widgets/pdf_viewer/pdf_pages.h"
#include "widgets/pdf_viewer/pdf_viewer.h"
#include "widgets/pdf_viewer/pdf_viewer_state.h"

#include <QAbstractScrollArea>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <optional>

using nelvik::app::DownloadCache;
using nelvik::app::PdfPages;
using nelvik::app::PdfViewer;
using nelvik::app::PdfViewerState;
using nelvik::test::ViewersHarness;
using nelvik::test::spinUntil;

namespace {
// Returns true when `library` appears anywhere in this process's memory map, so it shows whether a
// shared library has been loaded; an unreadable map counts as not loaded.
bool mapped(const char* library)
{
    // `/proc/self/maps` lists every file mapped into the running process; this only exists on
    // Linux.
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}
} // namespace

class PdfViewerTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs the slots in declaration order, so this runs before the first PDF page is ever
    // built.
    void initTestCase();
    // Runs before every test function, so each one starts with no faults, no toast, a new screen
    // and an empty PDF cache.
    void init();
    void cleanupTestCase();

    void showsPagesThenReusesTheCopy();
    void pageIndicatorFollowsTheView();
    void badFilesShowTheErrorView_data();
    void badFilesShowTheErrorView();
    void serverErrorsToastAndRetry_data();
    void serverErrorsToastAndRetry();
    void brokenCachedCopyIsFetchedOnceMore();
    void copyOrAnswerOfAnotherSizeIsNoFile();
    void fiveHundredPages();
    void closingMidTransferLeavesNothing();
    void saveTellsOnlyOfACompleteFile();
    void withoutItsModuleThePageFailsClearly();

private:
    // `size`, when given, is the file size the viewer is told to expect;
    // copyOrAnswerOfAnotherSizeIsNoFile relies on it to reject answers and cached copies of
    // another length.
    PdfViewer* open(const QUrl& url, const QString& name, std::optional<qint64> size = std::nullopt);
    // Uploads `data` to the `chat_files` bucket with a PDF content type and returns the URL the
    // viewer fetches it from.
    QUrl put(const QString& path, const QByteArray& data);
    // A page counts as settled once it is no longer loading, whether it ended with pages or with
    // an error.
    static bool settled(PdfViewer* page) { return !page->state().isLoading(); }

    // Built in initTestCase and freed in cleanupTestCase, so one server and window serve every
    // test.
    std::unique_ptr<ViewersHarness> _h;
    // The path prefix of every object in `chat_files`; request counts and injected faults are
    // matched against it.
    const QString _prefix = QStringLiteral("/storage/v1/object/public/chat_files/");
};

void PdfViewerTest::initTestCase()
{
    // The harness must exist before any check, since it installs the services and server the
    // viewer needs.
    _h = std::make_unique<ViewersHarness>();
    // Qt PDF comes with the first PDF page, in the pages' module.
    QVERIFY(!mapped("libQt6Pdf"));
    // These checks only hold while no PDF page has been opened; once loaded, the libraries stay
    // mapped, which showsPagesThenReusesTheCopy then confirms.
    QVERIFY(!mapped(PdfPages::kModuleFile));
}

void PdfViewerTest::cleanupTestCase()
{
    // Freed before QtTest quits the application so the window and server are torn down while Qt is
    // still running.
    _h.reset();
}

void PdfViewerTest::init()
{
    _h->server().clearFaults();
    _h->clearToast();
    _h->newScreen();
    // Removing the whole folder means no test sees a copy cached by an earlier one.
    QDir(_h->cacheDir(QStringLiteral("pdf_cache"))).removeRecursively();
}

PdfViewer* PdfViewerTest::open(const QUrl& url, const QString& name, std::optional<qint64> size)
{
    auto* page = new PdfViewer(url, name, size);
    // Pushing makes the navigator show the page; popping it later destroys it, which
    // closingMidTransferLeavesNothing watches through a QPointer.
    _h->navigator().push(page);
    return page;
}

QUrl PdfViewerTest::put(const QString& path, const QByteArray& data)
{
    return _h->server().putObject(QStringLiteral("chat_files"), path, data, QStringLiteral("application/pdf"));
}

void PdfViewerTest::showsPagesThenReusesTheCopy()
{
    const QUrl url = put(QStringLiteral("r1/1_report.pdf"), nelvik::test::makePdf(3));
    // Clearing after the upload keeps the upload out of the count, so the later count of 1 is only
    // the viewer's own GET.
    _h->server().clearRequestLog();
    PdfViewer* page = open(url, QStringLiteral("Отчёт.pdf"));
    // Loading is set as soon as the page is built, before any event is processed.
    QVERIFY(page->state().isLoading());
    QVERIFY(spinUntil([&] { return settled(page); }));
    QVERIFY(!page->state().hasError());
    QCOMPARE(page->state().totalPages(), 3);
    QCOMPARE(page->state().pageIndicator(), QStringLiteral("1 / 3"));
    // The page's scroll view is the document's own view, so the loaded pages are what the page
    // shows.
    QCOMPARE(page->pageView(), page->state().document()->view());
    QVERIFY(page->pageView()->isVisibleTo(page));
    // Opening the first PDF page is what loads the module and Qt PDF with it.
    QVERIFY(mapped(PdfPages::kModuleFile));
    QVERIFY(mapped("libQt6Pdf"));
    // The expected copy sits in `pdf_cache` under the name `DownloadCache::fileName` derives from
    // the URL and the display name.
    const QString cached = _h->cacheDir(QStringLiteral("pdf_cache")) + QLatin1Char('/')
                           + DownloadCache::fileName(url, QStringLiteral("Отчёт.pdf"));
    QCOMPARE(page->state().localPath(), std::optional<QString>(cached));
    QCOMPARE(_h->cacheFiles(QStringLiteral("pdf_cache")), QStringList{QFileInfo(cached).fileName()});

    // Popping destroys the first page; the wait lets the transition end before the second page is
    // pushed.
    QVERIFY(_h->navigator().pop());
    QVERIFY(spinUntil([&] { return !_h->navigator().isAnimating(); }));
    PdfViewer* again = open(url, QStringLiteral("Отчёт.pdf"));
    QVERIFY(spinUntil([&] { return settled(again); }));
    QCOMPARE(again->state().totalPages(), 3);
    // Still one GET: the second page opened the cached copy instead of fetching the file again.
    QCOMPARE(_h->server().countRequests(QStringLiteral("GET"), _prefix), 1);
}

void PdfViewerTest::pageIndicatorFollowsTheView()
{
    const QUrl url = put(QStringLiteral("r1/2_pages.pdf"), nelvik::test::makePdf(12));
    PdfViewer* page = open(url, QStringLiteral("pages.pdf"));
    // Before the document exists the indicator shows the loading text instead of page numbers.
    QCOMPARE(page->state().pageIndicator(), QStringLiteral("Загрузка..."));
    QVERIFY(spinUntil([&] { return page->state().document(); }));
    // `jump` takes a zero-based index, so page 2 is shown to the user as "3 / 12".
    page->state().document()->jump(2);
    QVERIFY(spinUntil([&] { return page->state().currentPage() == 2; }));
    QCOMPARE(page->state().pageIndicator(), QStringLiteral("3 / 12"));
    // The label is checked too, so the text reaches the widget and not just the state.
    auto* indicator = page->findChild<QLabel*>(QStringLiteral("pdfPageIndicator"));
    QVERIFY(indicator);
    QCOMPARE(indicator->text(), QStringLiteral("3 / 12"));
}

void PdfViewerTest::badFilesShowTheErrorView_data()
{
    QTest::addColumn<QByteArray>("body");
    // Fifty repeats of a PDF header with no document structure after it, so the start looks like a
    // PDF but nothing opens.
    QTest::newRow("corrupt") << QByteArray("%PDF-1.4\n%garbage that is no document\n").repeated(50);
    QTest::newRow("empty") << QByteArray();
    // A real two-page file whose trailer asks for a password.
    QTest::newRow("password-protected") << nelvik::test::makeLockedPdf();
    QTest::newRow("not a pdf at all") << QByteArray("<html>nope</html>");
}

void PdfViewerTest::badFilesShowTheErrorView()
{
    QFETCH(QByteArray, body);
    // Each row gets its own object path; spaces in the tag become underscores, e.g. "not a pdf at
    // all" becomes `r1/bad_not_a_pdf_at_all.pdf`.
    const QUrl url = put(QStringLiteral("r1/bad_%1.pdf").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')), body);
    PdfViewer* page = open(url, QStringLiteral("bad.pdf"));
    QVERIFY(spinUntil([&] { return settled(page); }));
    QVERIFY(page->state().hasError());
    QVERIFY(!page->state().document());
    QVERIFY(!_h->toast()); // the page view's own failure shows no notice
    // The retry button is shown in place of the pages even though no toast appears.
    QVERIFY(page->findChild<QPushButton*>(QString::fromLatin1(PdfViewer::kRetryButtonName))->isVisible());
    // A file that does not open is not kept for the next time.
    QVERIFY(_h->cacheFiles(QStringLiteral("pdf_cache")).isEmpty());
}

void PdfViewerTest::serverErrorsToastAndRetry_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("toast");
    // For "missing" nothing is uploaded, so the server itself answers 404.
    QTest::newRow("404") << "missing" << "Ошибка загрузки PDF: Exception: HTTP 404";
    QTest::newRow("500") << "500" << "Ошибка загрузки PDF: Exception: HTTP 500";
    // Only the prefix is checked for a dropped answer, since the text after it depends on how the
    // cut shows up.
    QTest::newRow("dropped") << "drop" << "Ошибка загрузки PDF: Exception: "; // the drop, or the short body
}

void PdfViewerTest::serverErrorsToastAndRetry()
{
    QFETCH(QString, fault);
    QFETCH(QString, toast);
    const QString path = QStringLiteral("r1/3_%1.pdf").arg(fault);
    QUrl url = _h->server().baseUrl();
    url.setPath(_prefix + path);
    // Every row except "missing" uploads a valid four-page file, so any failure comes from the
    // fault alone.
    if (fault != QLatin1String("missing"))
        put(path, nelvik::test::makePdf(4));
    // "drop" cuts each answer after 2000 bytes; "500" makes the server answer GETs with that
    // status, taken from the row's fault string.
    if (fault == QLatin1String("drop"))
        _h->server().cutResponses(_prefix, 2000);
    else if (fault != QLatin1String("missing"))
        _h->server().failRequests(QStringLiteral("GET"), _prefix, fault.toInt());

    PdfViewer* page = open(url, QStringLiteral("report.pdf"));
    QVERIFY(spinUntil([&] { return settled(page); }));
    QVERIFY(page->state().hasError());
    QVERIFY(_h->toast());
    QVERIFY2(_h->toast()->startsWith(toast), qPrintable(*_h->toast()));
    // No failed download leaves a file in the cache.
    QVERIFY(_h->cacheFiles(QStringLiteral("pdf_cache")).isEmpty());

    // Uploading only now is what lets the retry find the file that was missing.
    if (fault == QLatin1String("missing"))
        put(path, nelvik::test::makePdf(4));
    QTest::mouseClick(page->findChild<QPushButton*>(QString::fromLatin1(PdfViewer::kRetryButtonName)), Qt::LeftButton);
    // The click resets the state at once: loading again with the error cleared, before any event
    // runs.
    QVERIFY(page->state().isLoading());
    QVERIFY(!page->state().hasError());
    QVERIFY(spinUntil([&] { return settled(page); }));
    QCOMPARE(page->state().totalPages(), 4);
}

void PdfViewerTest::brokenCachedCopyIsFetchedOnceMore()
{
    const QUrl url = put(QStringLiteral("r1/4_cached.pdf"), nelvik::test::makePdf(2));
    // The copy is written where the viewer looks for PDFs, under the documents directory the
    // harness reports.
    const QString dir = DownloadCache::directory(DownloadCache::Kind::Pdfs, _h->documentsDir());
    QFile stale(dir + QLatin1Char('/') + DownloadCache::fileName(url, QStringLiteral("cached.pdf")));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    // A header cut off mid-file, so the cached copy exists but cannot open.
    stale.write("%PDF-1.4 cut off in the middle of a dow");
    stale.close();
    _h->server().clearRequestLog();

    PdfViewer* page = open(url, QStringLiteral("cached.pdf"));
    QVERIFY(spinUntil([&] { return settled(page); }));
    QVERIFY(!page->state().hasError());
    QCOMPARE(page->state().totalPages(), 2);
    // Exactly one GET: the broken copy was dropped and the file fetched once to replace it.
    QCOMPARE(_h->server().countRequests(QStringLiteral("GET"), _prefix), 1);
}

// The message tells the file's size. An answer of another length is no copy, even one that
// opens as a PDF, and a copy of another size kept from before is fetched again.
void PdfViewerTest::copyOrAnswerOfAnotherSizeIsNoFile()
{
    const QByteArray file = nelvik::test::makePdf(2);
    const QByteArray other = nelvik::test::makePdf(1);
    // The test only means something if the one-page and two-page files differ in size.
    QVERIFY(other.size() != file.size());
    const QString path = QStringLiteral("r1/5_sized.pdf");
    const QString name = QStringLiteral("sized.pdf");
    const QUrl url = put(path, other);
    // The server holds the one-page file while the viewer is told to expect the two-page file's
    // size.
    PdfViewer* page = open(url, name, file.size());
    QVERIFY(spinUntil([&] { return settled(page); }));
    QVERIFY(page->state().hasError());
    // The toast gives the received size first and the expected size second, taken from the two
    // files above.
    QCOMPARE(_h->toast(), QStringLiteral("Ошибка загрузки PDF: Exception: Сервер прислал не тот файл: %1 байт вместо %2")
                              .arg(other.size())
                              .arg(file.size()));
    QVERIFY(_h->cacheFiles(QStringLiteral("pdf_cache")).isEmpty());
    QVERIFY(_h->navigator().pop());
    QVERIFY(spinUntil([&] { return !_h->navigator().isAnimating(); }));

    const QString dir = DownloadCache::directory(DownloadCache::Kind::Pdfs, _h->documentsDir());
    QFile stale(dir + QLatin1Char('/') + DownloadCache::fileName(url, name));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    // A cached copy of the wrong length, which would still open as a valid one-page PDF.
    stale.write(other);
    stale.close();
    // The server now holds the right file, so a new fetch is the only way to get two pages.
    put(path, file);
    _h->server().clearRequestLog();
    PdfViewer* again = open(url, name, file.size());
    QVERIFY(spinUntil([&] { return settled(again); }));
    QVERIFY(!again->state().hasError());
    QCOMPARE(again->state().totalPages(), 2);
    // One GET shows the wrong-size copy was not used.
    QCOMPARE(_h->server().countRequests(QStringLiteral("GET"), _prefix), 1);
}

void PdfViewerTest::fiveHundredPages()
{
    const QUrl url = put(QStringLiteral("r1/5_long.pdf"), nelvik::test::makePdf(500));
    PdfViewer* page = open(url, QStringLiteral("long.pdf"));
    // A 60-second limit, since building and loading 500 pages takes far longer than the default
    // wait.
    QVERIFY(spinUntil([&] { return settled(page); }, 60'000));
    QCOMPARE(page->state().totalPages(), 500);
    // Index 499 is the last page, which the indicator shows as "500 / 500".
    page->state().document()->jump(499);
    QVERIFY(spinUntil([&] { return page->state().pageIndicator() == QStringLiteral("500 / 500"); }));
}

void PdfViewerTest::closingMidTransferLeavesNothing()
{
    const QUrl url = put(QStringLiteral("r1/6_slow.pdf"), nelvik::test::makePdf(30));
    // Answers are cut after 4000 bytes so the page is closed while the transfer is still under
    // way.
    _h->server().cutResponses(_prefix, 4000, true);
    PdfViewer* page = open(url, QStringLiteral("slow.pdf"));
    // Waits until bytes have arrived, so the close happens mid-transfer and not before it starts.
    QVERIFY(spinUntil([&] { return page->state().download() && page->state().download()->received() > 0; }));
    // The QPointer becomes null when the page is destroyed, which is how the test sees the pop
    // finish.
    QPointer<PdfViewer> watched(page);
    QVERIFY(_h->navigator().pop());
    QVERIFY(spinUntil([&] { return watched.isNull(); }));
    // Neither a partial file nor an error toast is left behind by closing.
    QVERIFY(_h->cacheFiles(QStringLiteral("pdf_cache")).isEmpty());
    QVERIFY(!_h->toast());
}

void PdfViewerTest::saveTellsOnlyOfACompleteFile()
{
    const QUrl url = put(QStringLiteral("r1/7_save.pdf"), nelvik::test::makePdf(2));
    // A 1.5-second delay on GETs so the first click surely lands before the file has arrived.
    _h->server().delayRequests(QStringLiteral("GET"), _prefix, 1500);
    PdfViewer* page = open(url, QStringLiteral("save.pdf"));
    auto* save = page->findChild<QToolButton*>(QString::fromLatin1(PdfViewer::kSaveButtonName));
    QVERIFY(save);
    QTest::mouseClick(save, Qt::LeftButton);
    // Save before the document exists gives the not-loaded toast instead of saving.
    QCOMPARE(_h->toast(), QStringLiteral("PDF ещё не загружен"));
    QVERIFY(spinUntil([&] { return page->state().document(); }));
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(_h->toast(), QStringLiteral("PDF сохранён в папку приложения"));
    // Saving shows a success toast and still leaves just the one cached file.
    QCOMPARE(_h->cacheFiles(QStringLiteral("pdf_cache")).size(), 1);
}

void PdfViewerTest::withoutItsModuleThePageFailsClearly()
{
    const QUrl url = put(QStringLiteral("r1/8_nomodule.pdf"), nelvik::test::makePdf(2));
    _h->server().clearRequestLog();
    // The constructor is given the name of a module file that does not exist, so the page has
    // nothing to draw pages with.
    auto* page = new PdfViewer(url, QStringLiteral("nomodule.pdf"), std::nullopt, nullptr, QStringLiteral("libnelvik_no_pdf_pages.so"));
    _h->navigator().push(page);
    // With no module there is never a page view, not even before loading ends.
    QVERIFY(!page->pageView());
    const QString toast = QStringLiteral("Ошибка загрузки PDF: Exception: Модуль платформы не найден: libnelvik_no_pdf_pages.so");
    // Two rounds check that the first load and a retry fail in the same way.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QVERIFY(spinUntil([&] { return settled(page); }));
        QVERIFY(page->state().hasError());
        QVERIFY(!page->state().document());
        QCOMPARE(_h->toast(), toast);
        auto* retry = page->findChild<QPushButton*>(QString::fromLatin1(PdfViewer::kRetryButtonName));
        QVERIFY(retry->isVisible());
        // Clearing before the click means the second round's toast can only come from the retry.
        _h->clearToast();
        QTest::mouseClick(retry, Qt::LeftButton);
    }
    // Nothing to show it with, so the file is not fetched.
    QCOMPARE(_h->server().countRequests(QStringLiteral("GET"), _prefix), 0);
    QVERIFY(_h->cacheFiles(QStringLiteral("pdf_cache")).isEmpty());
}

QTEST_MAIN(PdfViewerTest)
#include "pdf_viewer_test.moc"
