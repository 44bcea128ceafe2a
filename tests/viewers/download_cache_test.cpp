// Cache names and link targets: what a message may put into a path or hand to the opener.

#include "screens/chat/viewers/chat_viewers.h"
#include "services/downloads/download_cache.h"

#include "nelvik/core/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using nelvik::app::ChatViewers;
using nelvik::app::DownloadCache;

class DownloadCacheTest : public QObject {
    Q_OBJECT
private slots:
    void cleanName_data();
    void cleanName();
    void hostileNamesStayInside_data();
    void hostileNamesStayInside();
    void namesFromDifferentUrlsNeverCollide();
    void imageNames_data();
    void imageNames();
    void pathInRefusesEscapes();
    void linkTarget_data();
    void linkTarget();
};

// Each row pairs a raw name with the exact string cleanName must return, so any change to which
// characters stay, go or turn into "_" shows up here.
void DownloadCacheTest::cleanName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    // The name the user sees in the program that opens the copy: letters of any script stay.
    QTest::newRow("cyrillic and space") << QStringLiteral("Отчёт 2024.txt") << QStringLiteral("Отчёт 2024.txt");
    QTest::newRow("greek, cjk, arabic digits") << QStringLiteral("Δ報告٣.pdf") << QStringLiteral("Δ報告٣.pdf");
    QTest::newRow("combining mark kept") << QStringLiteral("и\u0306тог.doc") << QStringLiteral("и\u0306тог.doc");
    QTest::newRow("kept punctuation") << QStringLiteral("a-B_9 (1), #2 & 'x'+y.tar.gz") << QStringLiteral("a-B_9 (1), #2 & 'x'+y.tar.gz");
    QTest::newRow("emoji kept whole") << QStringLiteral("😀.png") << QStringLiteral("😀.png");
    // Only the double quote is replaced; single quotes stay, as in the punctuation row above.
    QTest::newRow("quotes") << QStringLiteral("\"quoted\" 'name'.pdf") << QStringLiteral("_quoted_ 'name'.pdf");
    // Each reserved character becomes its own underscore, so ">:" turns into "__".
    QTest::newRow("reserved on windows") << QStringLiteral("a<b>:c|d?e*.txt") << QStringLiteral("a_b__c_d_e_.txt");
    // Separators turn into "_" first, giving ".._.._etc_passwd", and then the leading dots are
    // dropped, which leaves "_.._etc_passwd".
    QTest::newRow("separators") << QStringLiteral("../../etc/passwd") << QStringLiteral("_.._etc_passwd");
    // Same steps for the backslash: ".._win.ini" loses its leading dots and becomes "_win.ini".
    QTest::newRow("backslash") << QStringLiteral("..\\win.ini") << QStringLiteral("_win.ini");
    // The explicit length of 11 keeps the embedded NUL, which would otherwise end the literal;
    // NUL, newline and tab each become one underscore.
    QTest::newRow("NUL and controls") << QString::fromUtf16(u"a\0b\nc\td.txt", 11) << QStringLiteral("a_b_c_d.txt");
    QTest::newRow("right-to-left override") << QStringLiteral("photo\u202Egpj.exe") << QStringLiteral("photo_gpj.exe");
    QTest::newRow("line separator") << QStringLiteral("a\u2028b.txt") << QStringLiteral("a_b.txt");
    // Leading dashes are dropped rather than replaced, so the name cannot start with "-".
    QTest::newRow("leading dashes") << QStringLiteral("--help.pdf") << QStringLiteral("help.pdf");
    // The trailing run ". . " is trimmed as a whole, dots and spaces alike.
    QTest::newRow("leading spaces, trailing dots and spaces") << QStringLiteral("  отчёт.pdf. . ") << QStringLiteral("отчёт.pdf");
    // A name left empty after trimming falls back to "file"; ".bashrc" shows that a single leading
    // dot is dropped rather than the whole name being rejected.
    QTest::newRow("dot") << QStringLiteral(".") << QStringLiteral("file");
    QTest::newRow("dot dot") << QStringLiteral("..") << QStringLiteral("file");
    QTest::newRow("hidden file") << QStringLiteral(".bashrc") << QStringLiteral("bashrc");
    QTest::newRow("empty") << QString() << QStringLiteral("file");
}

void DownloadCacheTest::cleanName()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(DownloadCache::cleanName(name), expected);
}

// Rows that are long in UTF-8 bytes, split surrogate pairs if cut by UTF-16 units, or try to climb
// out of the directory.
void DownloadCacheTest::hostileNamesStayInside_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("traversal") << QStringLiteral("../../../../tmp/x");
    QTest::newRow("absolute") << QStringLiteral("/etc/shadow");
    QTest::newRow("300 characters, cyrillic and quotes")
        << (QStringLiteral("«Длинное» \"имя\" ").repeated(20) + QStringLiteral("конец.docx"));
    // Each CJK character is 3 UTF-8 bytes, so 300 of them are 900 bytes and well past the limit.
    QTest::newRow("300 cjk, 900 bytes") << (QStringLiteral("報").repeated(300) + QStringLiteral(".pdf"));
    // Each emoji is a surrogate pair and 4 UTF-8 bytes, so a cut that counts units could land
    // inside one.
    QTest::newRow("emoji pairs at the cut") << (QStringLiteral("😀").repeated(100) + QStringLiteral(".png"));
    QTest::newRow("300 ascii, long extension") << (QString(300, QLatin1Char('a')) + QStringLiteral(".") + QString(40, QLatin1Char('b')));
    QTest::newRow("only dots") << QStringLiteral("....");
}

void DownloadCacheTest::hostileNamesStayInside()
{
    QFETCH(QString, name);
    QTemporaryDir docs;
    // The Files kind lives in a folder named file_cache under the given documents path.
    const QString dir = DownloadCache::directory(DownloadCache::Kind::Files, docs.path());
    QCOMPARE(QFileInfo(dir).fileName(), QStringLiteral("file_cache"));
    const QString fileName = DownloadCache::fileName(QUrl(QStringLiteral("https://h.example/f")), name);
    // What a file system takes for one name, in UTF-8 bytes.
    QVERIFY2(fileName.toUtf8().size() <= 16 + 1 + DownloadCache::kMaxNameBytes, qPrintable(fileName));
    QVERIFY2(fileName.toUtf8().size() <= 255, qPrintable(fileName));
    QVERIFY(QString::fromUtf8(fileName.toUtf8()) == fileName); // no pair was cut in two
    QVERIFY(!fileName.contains(QLatin1Char('/')));
    const QString path = DownloadCache::pathIn(dir, fileName);
    // The joined path's parent must be the cache directory itself, so the name adds no directory
    // level and points nowhere above it.
    QCOMPARE(QFileInfo(path).absolutePath(), QDir(dir).absolutePath());
    // Long names keep a short extension.
    for (const char* extension : {".docx", ".pdf", ".png"}) {
        if (name.endsWith(QLatin1String(extension)))
            QVERIFY2(fileName.endsWith(QLatin1String(extension)), qPrintable(fileName));
    }
    // The copy can be written under that name.
    QFile file(path);
    // Opening for writing shows the real file system of the temporary directory accepts the name.
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
}

// Two URLs that differ only in their path, with the same display name, must give different cache
// names, so the prefix comes from the URL.
void DownloadCacheTest::namesFromDifferentUrlsNeverCollide()
{
    const QUrl first(QStringLiteral("http://127.0.0.1/storage/v1/object/public/chat_files/r1_1_report.pdf"));
    const QUrl second(QStringLiteral("http://127.0.0.1/storage/v1/object/public/chat_files/r2_9_report.pdf"));
    const QString a = DownloadCache::fileName(first, QStringLiteral("report.pdf"));
    const QString b = DownloadCache::fileName(second, QStringLiteral("report.pdf"));
    QVERIFY(a != b);
    // The display name follows the prefix after a single underscore.
    QVERIFY(a.endsWith(QLatin1String("_report.pdf")));
    // The same file from the same message keeps its name, so the cached copy is found again.
    QCOMPARE(DownloadCache::fileName(first, QStringLiteral("report.pdf")), a);
}

// Each row gives a URL and the tail expected after the prefix, underscore included.
void DownloadCacheTest::imageNames_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("suffix");
    // The query is not part of the name, only the last path segment.
    QTest::newRow("query cut") << QStringLiteral("https://h.example/media/abc.jpg?token=1&x=2") << QStringLiteral("_abc.jpg");
    // An empty last segment falls back to "image.jpg".
    QTest::newRow("trailing slash") << QStringLiteral("https://h.example/media/") << QStringLiteral("_image.jpg");
    // Percent-encoded UTF-8 is decoded, so the name reads as the user typed it, space included.
    QTest::newRow("encoded name") << QStringLiteral("https://h.example/%D0%A4%D0%BE%D1%82%D0%BE%201.png") << QStringLiteral("_Фото 1.png");
}

void DownloadCacheTest::imageNames()
{
    QFETCH(QString, url);
    QFETCH(QString, suffix);
    const QString name = DownloadCache::imageFileName(QUrl(url));
    QVERIFY2(name.endsWith(suffix), qPrintable(name));
    // The suffix already holds the underscore, so the total is 16 prefix characters plus the
    // suffix: for "_abc.jpg" that is 16 + 8 = 24.
    QCOMPARE(name.size(), 17 + suffix.size() - 1);
}

// Every one of these names must throw nelvik::Error; a normal return leaves the flag false and
// fails the check with the name printed.
void DownloadCacheTest::pathInRefusesEscapes()
{
    QTemporaryDir docs;
    for (const QString& bad : {QString(), QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("../x")}) {
        bool thrown = false;
        try {
            DownloadCache::pathIn(docs.path(), bad);
        } catch (const nelvik::Error&) {
            thrown = true;
        }
        QVERIFY2(thrown, qPrintable(bad));
    }
}

// Bare hosts get https; only http and https pass, and every other scheme is refused.
void DownloadCacheTest::linkTarget_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // empty: refused
    QTest::newRow("bare host and path") << QStringLiteral("example.com/a?b=1") << QStringLiteral("https://example.com/a?b=1");
    // The host is lowercased, while the scheme is added only when missing.
    QTest::newRow("www") << QStringLiteral("WWW.Example.com") << QStringLiteral("https://www.example.com");
    QTest::newRow("http kept") << QStringLiteral("http://example.org/x") << QStringLiteral("http://example.org/x");
    QTest::newRow("https kept") << QStringLiteral("https://example.org/") << QStringLiteral("https://example.org/");
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << QString();
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << QString();
    QTest::newRow("custom handler") << QStringLiteral("nelvik-evil://run?cmd=x") << QString();
    QTest::newRow("tel") << QStringLiteral("tel:+4912345") << QString();
    QTest::newRow("empty") << QString() << QString();
    // QUrl alone would read "localhost" as a scheme here; linkTarget must instead treat it as a
    // host with a port.
    QTest::newRow("host with port is no scheme") << QStringLiteral("localhost:8080/x") << QStringLiteral("https://localhost:8080/x");
}

void DownloadCacheTest::linkTarget()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const std::optional<QUrl> url = ChatViewers::linkTarget(text);
    if (expected.isEmpty()) {
        // On failure the message shows the URL that came back when a refusal was expected.
        QVERIFY2(!url, qPrintable(url ? url->toString() : QString()));
        return;
    }
    QVERIFY(url);
    QCOMPARE(url->toString(), expected);
}

QTEST_MAIN(DownloadCacheTest)
#include "download_cache_test.moc"
