// Uploads into the chat files bucket against a dev server, and the file-open dialog's groups.

#include <QtTest>

#include "chat_fixture.h"
#include "platform_services.h"

#include "nelvik/core/clock.h"
#include "nelvik/core/errors.h"
#include "services/file_upload_service.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace nelvik::app;
using nelvik::test::await;
using nelvik::test::ChatFixture;

namespace {
// Runs FileUploadService against a dev server that ChatFixture builds fresh for each test. Uploads
// land in the public chat_files bucket under a flat name of room, millisecond time, eight hex
// digits and the cleaned file name, and each returned URL is fetched back over HTTP to compare its
// body and content type. A ManualClock installed by a test fixes the time so the expected name can
// be built, and cleanup removes it before dropping the fixture. Other tests check that no storage
// request is sent without a backend session, and that the file-open dialog is asked once with four
// filter groups, while a cancelled or throwing dialog yields no file.
struct Download {
    int status = 0;
    QByteArray body;
    QString contentType;
};

// Blocks on a local event loop until the reply finishes, then copies the status, body and
// Content-Type; if no HTTP status arrived, the absent attribute converts to 0.
Download download(const QString& url)
{
    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Download d{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
               reply->header(QNetworkRequest::ContentTypeHeader).toString()};
    reply->deleteLater();
    return d;
}

// Returns the message of the nelvik::Error the call throws, or "<no error>" when it returns
// normally; exceptions of other types are not caught here.
QString errorMessage(const std::function<void()>& call)
{
    try {
        call();
    } catch (const nelvik::Error& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}
} // namespace

class TestUpload : public QObject {
    Q_OBJECT
private slots:
    void init() { _f = std::make_unique<ChatFixture>(); }
    void cleanup()
    {
        // The clock is uninstalled before the fixture goes, so a fixed clock does not carry over
        // into the next test.
        nelvik::Clock::install(nullptr);
        _f.reset();
    }

    void uploadsUnderFlatName_data();
    void uploadsUnderFlatName();
    void sameMillisecondKeepsBoth();
    void withoutSession();
    void pickFile();

private:
    std::unique_ptr<ChatFixture> _f;
};

void TestUpload::uploadsUnderFlatName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cleaned");
    QTest::addColumn<QString>("type");
    QTest::newRow("cyrillic name") << u"Мой отчёт.pdf"_qs << "_.pdf" << "application/pdf";
    QTest::newRow("upper-case csv") << "DATA 1.CSV" << "DATA_1.CSV" << "text/csv";
    QTest::newRow("unknown kind") << "backup.tar.GZ" << "backup.tar.GZ" << "application/octet-stream";
    QTest::newRow("path in the name stays flat") << "../../etc/passwd" << ".._.._etc_passwd" << "application/octet-stream";
}

void TestUpload::uploadsUnderFlatName()
{
    QFETCH(QString, name);
    QFETCH(QString, cleaned);
    QFETCH(QString, type);
    // ManualClock takes microseconds, hence ms × 1000; dividing its reading back by 1000 gives the
    // millisecond the service is expected to put into the name.
    auto clock = std::make_shared<nelvik::ManualClock>(QDateTime::currentMSecsSinceEpoch() * 1000);
    nelvik::Clock::install(clock);
    const qint64 ms = clock->nowMicrosSinceEpoch() / 1000;
    const QString room = _f->server().createRoom("group", "G", {_f->aliceId()});
    // Cyrillic text with a newline checks that the body survives upload and download byte for
    // byte.
    const QByteArray bytes("содержимое файла\n");

    FileUploadService service;
    const QString url = await(service.uploadFile(room, bytes, name));
    // The random part beside the time keeps two uploads of one millisecond apart.
    const QString prefix = _f->server().baseUrl().toString() + "/storage/v1/object/public/chat_files/";
    QVERIFY2(url.startsWith(prefix), qPrintable(url));
    // The object name is the URL tail with its percent escapes undone, so it can be matched as
    // plain text.
    const QString object = QUrl::fromPercentEncoding(url.mid(prefix.size()).toUtf8());
    // Room and cleaned name are escaped to match literally; only the eight lowercase hex digits
    // may vary, as in room_1700000000123_0a1b2c3d_DATA_1.CSV.
    const QRegularExpression shape("^" + QRegularExpression::escape(room + "_" + QString::number(ms) + "_")
                                   + "[0-9a-f]{8}_" + QRegularExpression::escape(cleaned) + "$");
    QVERIFY2(shape.match(object).hasMatch(), qPrintable(object));
    // Re-escaping the object must give back the exact URL, so the service percent-encodes the
    // whole name and nothing else.
    QCOMPARE(url, prefix + QString::fromLatin1(QUrl::toPercentEncoding(object)));
    const Download d = download(url);
    QCOMPARE(d.status, 200);
    QCOMPARE(d.body, bytes);
    // A prefix match lets the header carry parameters after the type, such as a charset.
    QVERIFY2(d.contentType.startsWith(type), qPrintable(d.contentType));
}

void TestUpload::sameMillisecondKeepsBoth()
{
    nelvik::Clock::install(std::make_shared<nelvik::ManualClock>(QDateTime::currentMSecsSinceEpoch() * 1000));
    const QString room = _f->server().createRoom("group", "G", {_f->aliceId()});
    FileUploadService service;
    // The clock stands still, so both uploads share one millisecond and one file name; only the
    // hex part can keep their URLs apart.
    const QString first = await(service.uploadFile(room, "first", "a.txt"));
    const QString second = await(service.uploadFile(room, "second", "a.txt"));
    QVERIFY(first != second);
    QCOMPARE(download(first).body, QByteArray("first"));
    QCOMPARE(download(second).body, QByteArray("second"));
    // Two recordings sent in one millisecond as well.
    const QString firstVoice = await(service.uploadVoiceMessage(room, "voice one"));
    const QString secondVoice = await(service.uploadVoiceMessage(room, "voice two"));
    QVERIFY(firstVoice != secondVoice);
    QCOMPARE(download(firstVoice).body, QByteArray("voice one"));
    QCOMPARE(download(secondVoice).body, QByteArray("voice two"));
    // Every write to either bucket must send x-upsert false, so an object with an equal name is
    // not replaced by a later upload.
    for (const auto& r : _f->server().requestLog())
        if (r.path.startsWith("/storage/v1/object/chat_files/") || r.path.startsWith("/storage/v1/object/voice_messages/"))
            QCOMPARE(r.headers.value("x-upsert").toString(), QStringLiteral("false"));
}

void TestUpload::withoutSession()
{
    // The log is cleared after signing out so that the zero count below covers only the failed
    // upload.
    _f->signOutBackend();
    _f->server().clearRequestLog();
    FileUploadService service;
    // The service wraps the cause in its own prefix; the call must fail before any storage request
    // is made.
    QCOMPARE(errorMessage([&] { (void)await(service.uploadFile("r", "x", "a.txt")); }),
             u"Ошибка загрузки файла: Exception: Нет авторизации"_qs);
    QCOMPARE(_f->server().countRequests("*", "/storage/v1/"), 0);
}

void TestUpload::pickFile()
{
    QTemporaryDir dir;
    // A cyrillic file name checks that the picked name and path come back unchanged.
    const QString path = dir.filePath(u"Заметки.txt"_qs);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("abc");
    file.close();

    QList<nelvik::plugins::OpenFileRequest> requests;
    // Dialogs are answered with this path, and each dialog request is recorded in the list so its
    // filter groups can be inspected.
    nelvik::test::answerFileDialogsWith(path, &requests);
    const auto picked = await(FileUploadService::pickFile());
    QVERIFY(picked);
    QCOMPARE(picked->name, u"Заметки.txt"_qs);
    QCOMPARE(picked->path, path);
    QCOMPARE(picked->readAll(), QByteArray("abc"));
    QCOMPARE(requests.size(), 1);
    const auto& groups = requests.first().groups;
    // Four groups in this order, the last with "*" for any file; no start folder or confirm label
    // is set.
    QCOMPARE(groups.size(), 4);
    QCOMPARE(groups.at(0).label, u"Документы"_qs);
    QCOMPARE(groups.at(0).extensions, QStringList({"pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "txt"}));
    QCOMPARE(groups.at(1).label, u"Архивы"_qs);
    QCOMPARE(groups.at(1).extensions, QStringList({"zip", "rar", "7z"}));
    QCOMPARE(groups.at(2).label, u"Данные"_qs);
    QCOMPARE(groups.at(2).extensions, QStringList({"json", "xml", "csv"}));
    QCOMPARE(groups.at(3).label, u"Все файлы"_qs);
    QCOMPARE(groups.at(3).extensions, QStringList({"*"}));
    QVERIFY(requests.first().initialDirectory.isEmpty());
    QVERIFY(requests.first().confirmLabel.isEmpty());

    // std::nullopt is the cancelled answer, for which pickFile gives an empty result.
    nelvik::test::answerFileDialogsWith(std::nullopt); // cancelled
    QVERIFY(!await(FileUploadService::pickFile()));
    // The handler throws instead of answering; pickFile must not pass that error on to its caller.
    nelvik::test::answerFileDialogs([](const nelvik::plugins::OpenFileRequest&) -> std::optional<QString> {
        throw nelvik::Error(QStringLiteral("dialog broke"));
    });
    QVERIFY(!await(FileUploadService::pickFile())); // a failing dialog is no file either
}

QTEST_MAIN(TestUpload)
#include "upload_test.moc"
