// Downloads against the dev server: complete files only, clear errors, nothing left behind.

#include "devserver_fixture.h"
#include "nelvik/test/await.h"
#include "services/downloads/download.h"

#include "nelvik/core/clock.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using nelvik::app::Download;
using nelvik::test::DevServer;
using nelvik::test::spinUntil;

namespace {
// Seeded with the size, so the same size gives the same bytes on every run; each byte is the low 8
// bits of one generated value.
QByteArray randomBytes(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator gen(size);
    for (char& c : data)
        c = char(gen.generate() & 0xFF);
    return data;
}

// Gives an empty array when the file cannot be opened, so a missing file never equals a non-empty
// body.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the event loop until the job stops; returns false after the timeout, so a hung transfer
// fails the test instead of blocking it.
bool finish(Download& job, int timeoutMs = 20'000)
{
    return spinUntil([&] { return !job.isRunning(); }, timeoutMs);
}
} // namespace

class DownloadTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void wholeFileArrivesWithProgress();
    void failuresLeaveNothing_data();
    void failuresLeaveNothing();
    void failureKeepsAnEarlierCopy();
    void lengthOtherThanExpectedFails_data();
    void lengthOtherThanExpectedFails();
    void stalledTransferTimesOut();
    void cancelRemovesThePart();
    void releasedMidTransferRemovesThePart();
    void otherSchemesAreNeverFetched_data();
    void otherSchemesAreNeverFetched();

private:
    // One server for the whole case, started once in initTestCase; faults are reset per test in
    // init.
    std::unique_ptr<DevServer> _server;
    // Shared by all tests and emptied before each one, hidden files included.
    QTemporaryDir _dir;
    QByteArray _body;
    QUrl _url;
    // Faults are registered for this path prefix, which the uploaded object's path starts with.
    const QString _prefix = QStringLiteral("/storage/v1/object/public/chat_files/");
};

void DownloadTest::initTestCase()
{
    _server = std::make_unique<DevServer>();
    // 700 KiB is 716800 bytes, so cuts at 1000 bytes, 32 KiB and 64 KiB all fall inside the body.
    _body = randomBytes(700 * 1024);
    _url = _server->putObject(QStringLiteral("chat_files"), QStringLiteral("r1/big.bin"), _body);
}

void DownloadTest::init()
{
    _server->clearFaults();
    // Drops any clock installed by an earlier test, even one that failed before removing its own.
    nelvik::Clock::install(nullptr);
    for (const QString& name : QDir(_dir.path()).entryList(QDir::Files | QDir::Hidden))
        QFile::remove(_dir.filePath(name));
}

void DownloadTest::wholeFileArrivesWithProgress()
{
    const QString target = _dir.filePath(QStringLiteral("big.bin"));
    Download job(_url, target);
    QSignalSpy progress(&job, &Download::progress);
    job.start();
    QVERIFY(finish(job));
    QCOMPARE(job.state(), Download::State::Succeeded);
    QCOMPARE(readAll(target), _body);
    QVERIFY(!QFile::exists(job.partPath()));
    QCOMPARE(job.total(), qint64(_body.size()));
    QVERIFY(!progress.isEmpty());
    qint64 last = 0;
    // The first argument is the byte count so far: it must rise with every signal and end at the
    // full size.
    for (const QList<QVariant>& step : progress) {
        QVERIFY(step.at(0).toLongLong() > last);
        last = step.at(0).toLongLong();
    }
    QCOMPARE(last, qint64(_body.size()));
}

void DownloadTest::failuresLeaveNothing_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("error");
    QTest::newRow("404") << "missing" << "Exception: HTTP 404";
    QTest::newRow("500") << "500" << "Exception: HTTP 500";
    QTest::newRow("503") << "503" << "Exception: HTTP 503";
    QTest::newRow("dropped mid-body") << "drop" << "Exception: "; // the drop, or the short body it leaves
}

void DownloadTest::failuresLeaveNothing()
{
    QFETCH(QString, fault);
    QFETCH(QString, error);
    QUrl url = _url;
    // The object under this path was never uploaded, which gives the 404 row.
    if (fault == QLatin1String("missing"))
        url.setPath(_prefix + QStringLiteral("r1/none.bin"));
    else if (fault == QLatin1String("drop"))
        _server->cutResponses(_prefix, 64 * 1024, false, 5); // every try: see failureKeepsAnEarlierCopy
    else
        _server->failRequests(QStringLiteral("GET"), _prefix, fault.toInt());
    const QString target = _dir.filePath(QStringLiteral("f.bin"));
    Download job(url, target);
    job.start();
    QVERIFY(finish(job));
    QCOMPARE(job.state(), Download::State::Failed);
    QVERIFY2(job.errorText().startsWith(error), qPrintable(job.errorText()));
    if (fault == QLatin1String("drop"))
        QVERIFY2(job.errorText() == QStringLiteral("Exception: Файл получен не полностью")
                     || job.errorText().startsWith(QStringLiteral("Exception: Соединение прервано: ")),
                 qPrintable(job.errorText()));
    // Neither the target nor the part file may remain after any of these failures.
    QVERIFY(!QFile::exists(target));
    QVERIFY(!QFile::exists(job.partPath()));
}

void DownloadTest::failureKeepsAnEarlierCopy()
{
    // A broken transfer never replaces a complete file with its fragment.
    const QString target = _dir.filePath(QStringLiteral("kept.bin"));
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("earlier copy");
    old.close();
    // Every try is cut: Qt's network stack may send the request again by itself when the
    // connection ends, and a one-time cut then gives the whole file at the second try.
    _server->cutResponses(_prefix, 1000, false, 5);
    Download job(_url, target);
    job.start();
    QVERIFY(finish(job));
    QCOMPARE(job.state(), Download::State::Failed);
    // The broken transfer must not touch the target, which still holds exactly the bytes written
    // above.
    QCOMPARE(readAll(target), QByteArray("earlier copy"));
}

// The expected size is set 70 times too large, far too small, or exact; the message gives the
// received size first and the expected size second.
void DownloadTest::lengthOtherThanExpectedFails_data()
{
    QTest::addColumn<qint64>("expected");
    QTest::addColumn<QString>("error");
    const qint64 size = 700 * 1024;
    // With size 716800 the text reads 716800 against 50176000.
    QTest::newRow("shorter answer") << size * 70 << QStringLiteral("Exception: Сервер прислал не тот файл: %1 байт вместо %2").arg(size).arg(size * 70);
    QTest::newRow("longer answer") << qint64(66) << QStringLiteral("Exception: Сервер прислал не тот файл: %1 байт вместо 66").arg(size);
    QTest::newRow("the size") << size << QString();
}

void DownloadTest::lengthOtherThanExpectedFails()
{
    QFETCH(qint64, expected);
    QFETCH(QString, error);
    const QString target = _dir.filePath(QStringLiteral("sized.bin"));
    Download job(_url, target);
    job.setExpectedSize(expected);
    job.start();
    QVERIFY(finish(job));
    QCOMPARE(job.errorText(), error);
    QCOMPARE(job.state(), error.isEmpty() ? Download::State::Succeeded : Download::State::Failed);
    QCOMPARE(QFile::exists(target), error.isEmpty());
    QVERIFY(!QFile::exists(job.partPath()));
    // isCompleteCopy holds only in the matching row; in the others no target file exists.
    QCOMPARE(Download::isCompleteCopy(target, expected), error.isEmpty());
}

void DownloadTest::stalledTransferTimesOut()
{
    // With the manual clock, time moves only through advance, so the timeout can be hit to the
    // millisecond.
    auto clock = std::make_shared<nelvik::ManualClock>();
    nelvik::Clock::install(clock);
    _server->cutResponses(_prefix, 32 * 1024, true);
    Download job(_url, _dir.filePath(QStringLiteral("stall.bin")));
    job.start();
    QVERIFY(spinUntil([&] { return job.received() > 0; }));
    clock->advance(Download::kStallTimeoutMs - 1);
    QVERIFY(job.isRunning());
    // This last millisecond fails the job at once: the state is checked without running the event
    // loop.
    clock->advance(1);
    QCOMPARE(job.state(), Download::State::Failed);
    QCOMPARE(job.errorText(), QStringLiteral("Exception: Сервер не отвечает, загрузка прервана"));
    QVERIFY(!QFile::exists(job.partPath()));
    QVERIFY(!QFile::exists(job.targetPath()));
    // Removed here and again in init, so the manual clock cannot outlive this test even if a check
    // above fails.
    nelvik::Clock::install(nullptr);
}

void DownloadTest::cancelRemovesThePart()
{
    _server->cutResponses(_prefix, 32 * 1024, true);
    Download job(_url, _dir.filePath(QStringLiteral("cancel.bin")));
    QSignalSpy finished(&job, &Download::finished);
    job.start();
    QVERIFY(spinUntil([&] { return job.received() > 0; }));
    // A part file exists while the transfer is running, so the checks below prove that cancel
    // removes it.
    QVERIFY(QFile::exists(job.partPath()));
    job.cancel();
    QCOMPARE(job.state(), Download::State::Cancelled);
    // finished fires exactly once, and already inside cancel, since no events run between the call
    // and this check.
    QCOMPARE(finished.size(), 1);
    QVERIFY(!QFile::exists(job.partPath()));
    QVERIFY(!QFile::exists(job.targetPath()));
}

void DownloadTest::releasedMidTransferRemovesThePart()
{
    _server->cutResponses(_prefix, 32 * 1024, true);
    auto job = std::make_unique<Download>(_url, _dir.filePath(QStringLiteral("gone.bin")));
    // Taken before reset, because the job can no longer be asked for it afterwards.
    const QString part = job->partPath();
    job->start();
    QVERIFY(spinUntil([&] { return job->received() > 0; }));
    job.reset();
    QVERIFY(!QFile::exists(part));
    // The aborted reply goes away without touching the released job.
    QCoreApplication::processEvents();
    // processEvents does not deliver deferred deletes, so they are sent explicitly; any reply that
    // still touched the freed job would act here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// file, ftp, data and an http URL with no host all count as unsupported addresses.
void DownloadTest::otherSchemesAreNeverFetched_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("file") << QStringLiteral("file:///etc/hostname");
    QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/x");
    QTest::newRow("data") << QStringLiteral("data:text/plain,hello");
    QTest::newRow("no host") << QStringLiteral("http:///x");
}

void DownloadTest::otherSchemesAreNeverFetched()
{
    QFETCH(QString, url);
    Download job{QUrl(url), _dir.filePath(QStringLiteral("x.bin"))};
    job.start();
    QVERIFY(finish(job));
    QCOMPARE(job.state(), Download::State::Failed);
    // All four rows fail with the same message, and neither the target nor the part file is
    // created.
    QCOMPARE(job.errorText(), QStringLiteral("Exception: Неподдерживаемый адрес файла"));
    QVERIFY(!QFile::exists(job.targetPath()));
    QVERIFY(!QFile::exists(job.partPath()));
}

QTEST_GUILESS_MAIN(DownloadTest)
#include "download_test.moc"
