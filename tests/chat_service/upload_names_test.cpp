// Object names, content types and storage paths of uploads: pure rules, checked as tables.

#include "services/file_upload_service.h"

#include <QTest>

using nelvik::app::FileUploadService;

// Checks the pure naming rules of FileUploadService as Qt data-driven tables. Each *_data slot
// declares columns and rows, and its paired slot fetches one row at a time and compares the
// service's result with the expected one. The rules covered are file-name cleaning, content type
// by extension, the flat object name and storage-path normalising. No fixture or server is used,
// so the tests run under a GUI-less main.
class TestUploadNames : public QObject {
    Q_OBJECT
private slots:
    void cleanFileName_data();
    void cleanFileName();
    void mimeType_data();
    void mimeType();
    void objectName();
    void normalizeStoragePath_data();
    void normalizeStoragePath();
};

void TestUploadNames::cleanFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cleaned");
    QTest::newRow("plain name stays") << "report-2024_v1.pdf" << "report-2024_v1.pdf";
    // A run of characters outside ASCII letters, digits, '-' and '.' becomes one "_", so three
    // cyrillic words and their two blanks shrink to a single "_" before ".pdf".
    QTest::newRow("cyrillic words and blanks collapse to one _") << u"Отчёт за год.pdf"_qs << "_.pdf";
    // The double blank gives one "_", " (" gives another, and ")" before the dot a third, which
    // yields "my_file_1_.txt".
    QTest::newRow("blanks between latin words") << "my  file (1).txt" << "my_file_1_.txt";
    // Underscores the user typed count as part of a run too, so "___" collapses like any other
    // run.
    QTest::newRow("typed underscores collapse too") << "a___b" << "a_b";
    QTest::newRow("mixed run of typed and replaced") << "a_ _b" << "a_b";
    // Dots are kept, so ".." survives, but both kinds of separator turn into "_" and the result
    // has no folder part.
    QTest::newRow("path separators are not kept") << "..\\..\\etc/passwd" << ".._.._etc_passwd";
    // The emoji is two UTF-16 units, yet it yields a single "_" because the whole run collapses.
    QTest::newRow("emoji (surrogate pair) is one _") << u"x😀y.png"_qs << "x_y.png";
    QTest::newRow("accented latin letter is not ASCII") << u"café.txt"_qs << "caf_.txt";
    QTest::newRow("empty") << "" << "";
}

void TestUploadNames::cleanFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, cleaned);
    QCOMPARE(FileUploadService::_cleanFileName(name), cleaned);
}

void TestUploadNames::mimeType_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::newRow("pdf") << "a.pdf" << "application/pdf";
    QTest::newRow("docx") << "a.docx" << "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
    QTest::newRow("xlsx") << "a.xlsx" << "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    QTest::newRow("pptx") << "a.pptx" << "application/vnd.openxmlformats-officedocument.presentationml.presentation";
    QTest::newRow("7z") << "a.7z" << "application/x-7z-compressed";
    QTest::newRow("upper-case CSV") << "DATA.CSV" << "text/csv";
    // Only the text after the last dot counts, so "tar" is ignored, and "GZ" maps to no listed
    // type and falls to the default.
    QTest::newRow("last of two extensions, GZ") << "backup.tar.GZ" << "application/octet-stream";
    QTest::newRow("no dot, not an extension") << "README" << "application/octet-stream";
    // Without a dot the whole name is taken as the extension, so "json" maps like ".json" while
    // "README" finds no match.
    QTest::newRow("no dot, equal to an extension") << "json" << "application/json";
    // A trailing dot leaves an empty extension, which gets the default type.
    QTest::newRow("trailing dot") << "notes." << "application/octet-stream";
    // Cleaning keeps the extension even when the stem is all cyrillic, so "_.pdf" still types as
    // PDF.
    QTest::newRow("cleaned cyrillic name") << FileUploadService::_cleanFileName(u"Документ.pdf"_qs) << "application/pdf";
}

void TestUploadNames::mimeType()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    QCOMPARE(FileUploadService::_getMimeType(name), type);
}

void TestUploadNames::objectName()
{
    // Flat: no folder, whatever the chosen name held.
    QCOMPARE(FileUploadService::_objectName("room-1", 1700000000123, "00ff00ff", u"../Мой файл.pdf"_qs),
             QStringLiteral("room-1_1700000000123_00ff00ff_.._.pdf"));
}

void TestUploadNames::normalizeStoragePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("normalised");
    // Backslashes count as slashes and empty pieces are dropped, so the leading and the doubled
    // separator both vanish.
    QTest::newRow("leading and doubled backslash") << "\\room\\\\photo.jpg" << "room/photo.jpg";
    // Both pieces are blank after trimming, so nothing is left.
    QTest::newRow("blank, slash, blank") << " / " << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("white space only") << " \t " << "";
    QTest::newRow("trailing and doubled slashes") << "a//b/" << "a/b";
    // A piece is dropped only when it is blank after trimming; kept pieces stay untrimmed, so " d"
    // keeps its leading blank and "b c" its inner one.
    QTest::newRow("blank piece dropped, blanks inside kept") << "a/  /b c/ d" << "a/b c/ d";
    QTest::newRow("already normal") << "room/1700.jpg" << "room/1700.jpg";
}

void TestUploadNames::normalizeStoragePath()
{
    QFETCH(QString, path);
    QFETCH(QString, normalised);
    // normalizeStoragePath is a free function in the namespace, called without the service class.
    QCOMPARE(nelvik::app::normalizeStoragePath(path), normalised);
}

QTEST_GUILESS_MAIN(TestUploadNames)
#include "upload_names_test.moc"
