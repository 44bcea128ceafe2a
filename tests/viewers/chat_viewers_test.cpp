// What a tap inside a message opens, against the dev server and a stand-in opener: links,
// files through the cache and the progress dialog, and the failures on the way.

#include "viewers_harness.h"

#include "screens/chat/viewers/chat_viewers.h"
#include "services/downloads/download_cache.h"
#include "toolkit/modal_dialog.h"
#include "widgets/media/download_progress_dialog.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include <memory>

using nelvik::app::ChatViewers;
using nelvik::app::DownloadCache;
using nelvik::app::DownloadProgressDialog;
using nelvik::test::ViewersHarness;
using nelvik::test::spinUntil;

namespace {
// Returns the download dialog the viewers show now, or nullptr when no modal is open or its
// content is some other widget, since qobject_cast yields null on a type mismatch.
DownloadProgressDialog* dialogOf(ChatViewers& viewers)
{
    auto* modal = viewers.progressDialog();
    return modal ? qobject_cast<DownloadProgressDialog*>(modal->content()) : nullptr;
}
} // namespace

// Drives ChatViewers against the dev server through one harness that lives for the whole run,
// while init gives each test a fresh ChatViewers on a new screen with faults, toast, launches and
// the file cache reset.
class ChatViewersTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void linksReachTheOpener_data();
    void linksReachTheOpener();
    void otherSchemesNeverReachTheOpener_data();
    void otherSchemesNeverReachTheOpener();
    void fileIsDownloadedOnceThenOpenedFromTheCache();
    void sameNameFromTwoMessagesKeepsTwoCopies();
    void downloadFailuresCloseTheDialogWithAToast_data();
    void downloadFailuresCloseTheDialogWithAToast();
    void answerOfAnotherSizeIsNoCopy();
    void cancelledDownloadLeavesNothing();
    void closingTheScreenEndsTheTransfer();
    void failingOpenerIsReported();
    void progressLabel_data();
    void progressLabel();

private:
    QUrl put(const QString& path, const QByteArray& data);

    // Made once in initTestCase and shared by every test; it owns the server, the screens, the
    // toast and the record of launched targets.
    std::unique_ptr<ViewersHarness> _h;
    // Rebuilt by init before each test; closingTheScreenEndsTheTransfer resets it itself to end a
    // transfer.
    std::unique_ptr<ChatViewers> _viewers;
    // Public path of the chat_files bucket, used both to count GETs and to aim injected faults at
    // file downloads only.
    const QString _prefix = QStringLiteral("/storage/v1/object/public/chat_files/");
};

void ChatViewersTest::initTestCase()
{
    _h = std::make_unique<ViewersHarness>();
}

void ChatViewersTest::cleanupTestCase()
{
    // The viewers go first, before the harness that made the screen they were built on.
    _viewers.reset();
    _h.reset();
}

void ChatViewersTest::init()
{
    // The previous viewers are dropped before a new screen is made for the next ones.
    _viewers.reset();
    _h->server().clearFaults();
    _h->clearToast();
    _h->clearLaunched();
    // Exit code 0 makes every launch succeed unless a test sets another code.
    _h->setOpenerExitCode(0);
    // Emptying the cache means no test finds a copy left by an earlier one, so every first tap
    // really downloads.
    QDir(_h->cacheDir(QStringLiteral("file_cache"))).removeRecursively();
    _viewers = std::make_unique<ChatViewers>(_h->newScreen());
}

// Uploads data into chat_files under path and returns the public URL that the viewers download
// from.
QUrl ChatViewersTest::put(const QString& path, const QByteArray& data)
{
    return _h->server().putObject(QStringLiteral("chat_files"), path, data);
}

// A bare host and path gains an https scheme; http and https links pass through unchanged.
void ChatViewersTest::linksReachTheOpener_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("target");
    QTest::newRow("bare host and path") << "example.com/news" << "https://example.com/news";
    QTest::newRow("https") << "https://example.org/a?b=c" << "https://example.org/a?b=c";
    QTest::newRow("http") << "http://example.net/" << "http://example.net/";
}

void ChatViewersTest::linksReachTheOpener()
{
    QFETCH(QString, text);
    QFETCH(QString, target);
    bool done = false;
    // The arguments go in as parameters, not captures: parameters are copied into the coroutine
    // frame, but the closure object and its captures end with this statement while the detached
    // task can still be running. done tells spinUntil when openUrl has finished.
    [](ChatViewers* v, QString t, bool* d) -> nelvik::Task<void> {
        co_await v->openUrl(t);
        *d = true;
    }(_viewers.get(), text, &done).detach();
    QVERIFY(spinUntil([&] { return done; }));
    QCOMPARE(_h->launched(), QStringList{target});
    QVERIFY(!_h->toast());
}

// Each row has a scheme other than http or https, or an https link without a host.
void ChatViewersTest::otherSchemesNeverReachTheOpener_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("file") << "file:///etc/passwd";
    QTest::newRow("javascript") << "javascript:alert(document.cookie)";
    QTest::newRow("custom handler") << "nelvik-evil://run?cmd=rm";
    QTest::newRow("no host") << "https://";
}

void ChatViewersTest::otherSchemesNeverReachTheOpener()
{
    QFETCH(QString, text);
    bool done = false;
    [](ChatViewers* v, QString t, bool* d) -> nelvik::Task<void> {
        co_await v->openUrl(t);
        *d = true;
    }(_viewers.get(), text, &done).detach();
    QVERIFY(spinUntil([&] { return done; }));
    // A refused link gives a toast and launches nothing.
    QCOMPARE(_h->toast(), QStringLiteral("Не удалось открыть ссылку"));
    QVERIFY(_h->launched().isEmpty());
}

void ChatViewersTest::fileIsDownloadedOnceThenOpenedFromTheCache()
{
    const QByteArray body = QByteArray("квартальный отчёт ").repeated(5000);
    // The quotes and Cyrillic letters exercise the way the cache turns a display name into a file
    // name.
    const QString name = QStringLiteral("Отчёт \"итоги\" 2024.txt");
    const QUrl url = put(QStringLiteral("r1/1_report.txt"), body);
    // The log is cleared after the upload, so the count below sees only downloads.
    _h->server().clearRequestLog();

    _viewers->downloadFileWithProgress(url, name);
    // The dialog is already up when the call returns, before any byte has arrived.
    QVERIFY(dialogOf(*_viewers));
    QVERIFY(spinUntil([&] { return _h->launched().size() == 1; }));
    // Once the file has been handed to the opener, the dialog is gone.
    QVERIFY(!_viewers->progressDialog());
    // The cached path is the cache directory plus DownloadCache::fileName of the URL and the
    // display name.
    const QString expected = _h->cacheDir(QStringLiteral("file_cache")) + QLatin1Char('/') + DownloadCache::fileName(url, name);
    QCOMPARE(_h->launched(), QStringList{expected});
    // The hash, "_", then the name as the user knows it: only the quotes became "_".
    QVERIFY2(expected.endsWith(QStringLiteral("_Отчёт _итоги_ 2024.txt")), qPrintable(expected));
    QFile cached(expected);
    QVERIFY(cached.open(QIODevice::ReadOnly));
    QCOMPARE(cached.readAll(), body);
    // Exactly one file remains, so no partial or temporary file is left beside the copy.
    QCOMPARE(_h->cacheFiles(QStringLiteral("file_cache")).size(), 1);

    // The second tap opens the copy at once: no dialog, no request.
    _viewers->downloadFileWithProgress(url, name);
    QVERIFY(!_viewers->progressDialog());
    QVERIFY(spinUntil([&] { return _h->launched().size() == 2; }));
    QCOMPARE(_h->launched().last(), expected);
    // Across both taps there is a single GET, so the second tap made no request.
    QCOMPARE(_h->server().countRequests(QStringLiteral("GET"), _prefix), 1);
}

// Both files share the display name but have different URLs; since the cache name also depends on
// the URL, each message keeps and opens its own content.
void ChatViewersTest::sameNameFromTwoMessagesKeepsTwoCopies()
{
    const QUrl first = put(QStringLiteral("r1/7_notes.txt"), "first room's notes");
    const QUrl second = put(QStringLiteral("r2/9_notes.txt"), "second room's notes");
    _viewers->downloadFileWithProgress(first, QStringLiteral("notes.txt"));
    QVERIFY(spinUntil([&] { return _h->launched().size() == 1; }));
    _viewers->downloadFileWithProgress(second, QStringLiteral("notes.txt"));
    QVERIFY(spinUntil([&] { return _h->launched().size() == 2; }));
    const QStringList opened = _h->launched();
    QVERIFY(opened.at(0) != opened.at(1));
    QFile a(opened.at(0)), b(opened.at(1));
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    QCOMPARE(a.readAll(), QByteArray("first room's notes"));
    QCOMPARE(b.readAll(), QByteArray("second room's notes"));
}

// missing points the URL at an absent object, 502 makes the server fail the GETs, and drop cuts
// responses after 50 KiB; for drop only the common prefix of the toast is checked.
void ChatViewersTest::downloadFailuresCloseTheDialogWithAToast_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("toast");
    QTest::newRow("404") << "missing" << "Ошибка скачивания: Exception: HTTP 404";
    QTest::newRow("502") << "502" << "Ошибка скачивания: Exception: HTTP 502";
    QTest::newRow("dropped mid-download") << "drop" << "Ошибка скачивания: Exception: "; // the drop, or the short body it leaves
}

void ChatViewersTest::downloadFailuresCloseTheDialogWithAToast()
{
    QFETCH(QString, fault);
    QFETCH(QString, toast);
    // 300 KiB is far more than the 50 KiB cut, so the drop row always breaks the transfer partway.
    QUrl url = put(QStringLiteral("r1/2_data.bin"), QByteArray(300 * 1024, 'x'));
    if (fault == QLatin1String("missing"))
        url.setPath(_prefix + QStringLiteral("r1/none.bin"));
    else if (fault == QLatin1String("drop"))
        _h->server().cutResponses(_prefix, 50 * 1024);
    else
        _h->server().failRequests(QStringLiteral("GET"), _prefix, fault.toInt());

    _viewers->downloadFileWithProgress(url, QStringLiteral("data.bin"));
    QVERIFY(spinUntil([&] { return !_viewers->progressDialog(); }));
    QVERIFY(_h->toast());
    QVERIFY2(_h->toast()->startsWith(toast), qPrintable(*_h->toast()));
    QVERIFY(_h->launched().isEmpty());
    // Nothing that looks like a cached copy stays, so the next tap fetches again.
    QVERIFY(_h->cacheFiles(QStringLiteral("file_cache")).isEmpty());
    // The missing row stops here because its URL names no object; the other rows tap again and
    // expect the file to open.
    if (fault == QLatin1String("missing"))
        return;
    _viewers->downloadFileWithProgress(url, QStringLiteral("data.bin"));
    QVERIFY(spinUntil([&] { return _h->launched().size() == 1; }));
}

// The message tells the file's size. An answer of another length (an error page served with
// 200, a stand-in object) is not the file: it fails and leaves no copy; an earlier copy of
// the wrong size is not opened either, and once the server has the file again it comes.
void ChatViewersTest::answerOfAnotherSizeIsNoCopy()
{
    // The message claims 300 KiB while the server first holds a short JSON body, so the lengths
    // differ.
    const QByteArray file(300 * 1024, 'f');
    const QByteArray standIn = QByteArray("{\"statusCode\":\"404\",\"error\":\"not_found\",\"message\":\"gone\"}");
    const QUrl url = put(QStringLiteral("r1/6_big.bin"), standIn);
    const QString name = QStringLiteral("big.bin");
    const qint64 size = file.size();

    // The third argument is the size the message states; the answer is checked against it.
    _viewers->downloadFileWithProgress(url, name, size);
    QVERIFY(spinUntil([&] { return !_viewers->progressDialog(); }));
    // The toast gives the bytes received first, then the size expected.
    QCOMPARE(_h->toast(), QStringLiteral("Ошибка скачивания: Exception: Сервер прислал не тот файл: %1 байт вместо %2")
                              .arg(standIn.size())
                              .arg(size));
    QVERIFY(_h->launched().isEmpty());
    QVERIFY(_h->cacheFiles(QStringLiteral("file_cache")).isEmpty());

    // A wrong copy left by an earlier version is not opened: it is fetched again.
    const QString cached = _h->cacheDir(QStringLiteral("file_cache")) + QLatin1Char('/') + DownloadCache::fileName(url, name);
    // This writes the wrong body under the exact cache name, so a lookup by name finds it; its
    // size does not match size.
    QFile stale(cached);
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write(standIn);
    stale.close();
    // Uploading to the same path keeps the URL, and with it the cache name, unchanged.
    put(QStringLiteral("r1/6_big.bin"), file); // the server mended
    _h->server().clearRequestLog();
    _viewers->downloadFileWithProgress(url, name, size);
    QVERIFY(spinUntil([&] { return _h->launched().size() == 1; }));
    QCOMPARE(_h->launched().first(), cached);
    // One GET shows the wrong-sized copy was downloaded again rather than opened.
    QCOMPARE(_h->server().countRequests(QStringLiteral("GET"), _prefix), 1);
    QFile copy(cached);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), file);
}

void ChatViewersTest::cancelledDownloadLeavesNothing()
{
    const QUrl url = put(QStringLiteral("r1/3_slow.bin"), QByteArray(400 * 1024, 'y'));
    _h->server().cutResponses(_prefix, 20 * 1024, true);
    _viewers->downloadFileWithProgress(url, QStringLiteral("slow.bin"));
    DownloadProgressDialog* dialog = dialogOf(*_viewers);
    QVERIFY(dialog);
    // Waiting for some received bytes makes sure the cancel hits a transfer that is already under
    // way.
    QVERIFY(spinUntil([&] { return dialog->download()->received() > 0; }));
    auto* cancel = dialog->findChild<QPushButton*>(QString::fromLatin1(DownloadProgressDialog::kCancelButtonName));
    QVERIFY(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    QVERIFY(spinUntil([&] { return !_viewers->progressDialog(); }));
    // A cancel is not a failure: no toast, no launch, and no partial file.
    QVERIFY(!_h->toast());
    QVERIFY(_h->launched().isEmpty());
    QVERIFY(_h->cacheFiles(QStringLiteral("file_cache")).isEmpty());
}

void ChatViewersTest::closingTheScreenEndsTheTransfer()
{
    const QUrl url = put(QStringLiteral("r1/4_slow.bin"), QByteArray(400 * 1024, 'z'));
    _h->server().cutResponses(_prefix, 20 * 1024, true);
    _viewers->downloadFileWithProgress(url, QStringLiteral("slow.bin"));
    DownloadProgressDialog* dialog = dialogOf(*_viewers);
    QVERIFY(dialog);
    QVERIFY(spinUntil([&] { return dialog->download()->received() > 0; }));
    QPointer<DownloadProgressDialog> watched(dialog);
    // The viewers and then the screen they were built on go while bytes are still arriving.
    _viewers.reset();
    _h->newScreen(); // the old screen goes, and everything it opened with it
    // QPointer turns null once the dialog has been deleted along with the screen.
    QVERIFY(spinUntil([&] { return watched.isNull(); }));
    // The partial download is removed too, although it may take a few turns of the event loop.
    QVERIFY(spinUntil([&] { return _h->cacheFiles(QStringLiteral("file_cache")).isEmpty(); }));
    QVERIFY(_h->launched().isEmpty());
}

void ChatViewersTest::failingOpenerIsReported()
{
    const QUrl url = put(QStringLiteral("r1/5_odd.xyz"), "no program opens this");
    // A non-zero exit code from the opener counts as a failure.
    _h->setOpenerExitCode(3);
    _viewers->downloadFileWithProgress(url, QStringLiteral("odd.xyz"));
    QVERIFY(spinUntil([&] { return _h->toast() == QStringLiteral("Не удалось открыть файл"); }));
    // The launch was still tried exactly once; only its result is reported.
    QCOMPARE(_h->launched().size(), 1);
}

void ChatViewersTest::progressLabel_data()
{
    QTest::addColumn<double>("progress");
    QTest::addColumn<bool>("done");
    QTest::addColumn<QString>("label");
    QTest::newRow("start") << 0.0 << false << "0%";
    // 0.4262 is 42.62 percent, which rounds to 43.
    QTest::newRow("rounded") << 0.4262 << false << "43%";
    // A full bar that is not yet done shows the loading label instead of 100%.
    QTest::newRow("whole") << 1.0 << false << "Загрузка...";
    QTest::newRow("done") << 1.0 << true << "Готово!";
}

void ChatViewersTest::progressLabel()
{
    QFETCH(double, progress);
    QFETCH(bool, done);
    QFETCH(QString, label);
    QCOMPARE(DownloadProgressDialog::progressLabel(progress, done), label);
}

// QTEST_MAIN supplies main, which creates the application and runs every slot; the moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(ChatViewersTest)
#include "chat_viewers_test.moc"
