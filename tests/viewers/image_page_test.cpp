// The full-screen picture: loading from the dev server, the broken-image state, the caption,
// zoom limits, and saving through the file dialog.

#include "platform_services.h"
#include "viewers_harness.h"

#include "screens/chat/viewers/chat_viewers.h"
#include "toolkit/image_loader.h"
#include "toolkit/modal_dialog.h"
#include "toolkit/overlay.h"
#include "widgets/media/full_screen_image_page.h"
#include "widgets/media/zoomable_image_view.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

using nelvik::app::ChatViewers;
using nelvik::app::FullScreenImagePage;
using nelvik::app::ZoomableImageView;
using nelvik::test::ViewersHarness;
using nelvik::test::spinUntil;

namespace {
// Encodes a solid-colour RGB32 image as PNG bytes in memory; the same bytes are uploaded and later
// compared with the saved copy.
QByteArray png(const QSize& size, const QColor& color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}
} // namespace

class ImagePageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void showsThePictureWithItsCaption();
    void brokenPictures_data();
    void brokenPictures();
    void zoomStaysWithinItsLimits();
    void saveWritesTheWholeFileWhereChosen();
    void cancelledSaveDialogDoesNothing();
    void failedSaveReportsAndWritesNothing();
    void suggestedNameIsWhatTheUserKnows_data();
    void suggestedNameIsWhatTheUserKnows();
    void escapeClosesTheViewer_data();
    void escapeClosesTheViewer();

private:
    // Returns null when the navigator's top page is not a FullScreenImagePage.
    FullScreenImagePage* open(const QUrl& url, std::optional<QString> caption = std::nullopt);

    std::unique_ptr<ViewersHarness> _h;
    // Rebuilt on a fresh screen in init for each test.
    std::unique_ptr<ChatViewers> _viewers;
    QTemporaryDir _saves;
    QByteArray _photo;
    QUrl _url;
};

void ImagePageTest::initTestCase()
{
    _h = std::make_unique<ViewersHarness>();
    _photo = png({640, 400}, QColor(0x30, 0x90, 0xE0));
    // Uploaded once with an image/png type, under an object name that contains a space.
    _url = _h->server().putObject(QStringLiteral("chat_media"), QStringLiteral("r1/photo 1.png"), _photo,
                                  QStringLiteral("image/png"));
}

void ImagePageTest::cleanupTestCase()
{
    // Removed in reverse order of creation: the viewers were made from the harness's screen.
    _viewers.reset();
    _h.reset();
}

void ImagePageTest::init()
{
    // The previous viewers go before faults and the toast are cleared.
    _viewers.reset();
    _h->server().clearFaults();
    _h->clearToast();
    // Empties the shared loader so no picture carries over from an earlier test.
    nelvik::app::ImageLoader::instance().clear();
    _viewers = std::make_unique<ChatViewers>(_h->newScreen());
}

FullScreenImagePage* ImagePageTest::open(const QUrl& url, std::optional<QString> caption)
{
    _viewers->showFullScreenImage(url, caption);
    return qobject_cast<FullScreenImagePage*>(_h->navigator().top());
}

void ImagePageTest::showsThePictureWithItsCaption()
{
    FullScreenImagePage* page = open(_url, QStringLiteral("Вид с балкона"));
    QVERIFY(page);
    QVERIFY(spinUntil([&] { return page->imageView()->state() == ZoomableImageView::State::Ready; }));
    QCOMPARE(page->imageView()->image().size(), QSize(640, 400));
    auto* caption = page->findChild<QLabel*>(QStringLiteral("imageCaption"));
    QVERIFY(caption);
    QCOMPARE(caption->text(), QStringLiteral("Вид с балкона"));
    QCOMPARE(page->findChild<QToolButton*>(QString::fromLatin1(FullScreenImagePage::kSaveButtonName))->toolTip(),
             QStringLiteral("Сохранить"));

    // Each open pushes a new page; a caption of spaces counts as no caption, so no label is made.
    QVERIFY(!open(_url, QStringLiteral("   "))->findChild<QLabel*>(QStringLiteral("imageCaption")));
    QVERIFY(!open(_url)->findChild<QLabel*>(QStringLiteral("imageCaption")));
}

void ImagePageTest::brokenPictures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("404") << "missing";
    QTest::newRow("no image") << "text";
    QTest::newRow("other scheme") << "file";
}

void ImagePageTest::brokenPictures()
{
    QFETCH(QString, kind);
    QUrl url = _url;
    if (kind == QLatin1String("missing"))
        url.setPath(QStringLiteral("/storage/v1/object/public/chat_media/r1/none.png"));
    else if (kind == QLatin1String("text"))
        url = _h->server().putObject(QStringLiteral("chat_media"), QStringLiteral("r1/fake.png"), "not a picture");
    else
        url = QUrl::fromLocalFile(QStringLiteral("/etc/hostname"));
    FullScreenImagePage* page = open(url);
    QVERIFY(spinUntil([&] { return page->imageView()->state() == ZoomableImageView::State::Error; }));
}

void ImagePageTest::zoomStaysWithinItsLimits()
{
    FullScreenImagePage* page = open(_url);
    ZoomableImageView* view = page->imageView();
    QVERIFY(spinUntil([&] { return view->state() == ZoomableImageView::State::Ready; }));
    // Zooming is anchored at the middle of the view.
    const QPointF centre(view->width() / 2.0, view->height() / 2.0);
    view->setZoom(2.5, centre);
    QCOMPARE(view->zoom(), 2.5);
    view->setZoom(50, centre);
    // 50 is clamped down to kMaxZoom, and 0.1 is clamped up to 1.0, so the picture never shrinks
    // below its starting scale.
    QCOMPARE(view->zoom(), ZoomableImageView::kMaxZoom);
    view->setZoom(0.1, centre);
    QCOMPARE(view->zoom(), 1.0);
}

// The save dialog offers the caption the user knows the picture by, never the storage
// object's name; the type comes from the URL.
void ImagePageTest::suggestedNameIsWhatTheUserKnows_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("caption"); // "-": none
    QTest::addColumn<QString>("name");
    const QString object = QStringLiteral("http://h.example/storage/v1/object/public/chat_media/r1/u7_1702030405.jpeg");
    // The caption supplies the name and the URL supplies the ".jpeg" type.
    QTest::newRow("caption") << object << "Море в июле" << "Море в июле.jpeg";
    QTest::newRow("no caption") << object << "-" << "Фото.jpeg";
    // A caption of blanks falls back to the default name, just as a missing one does.
    QTest::newRow("blank caption") << object << "  " << "Фото.jpeg";
    // The separator in the caption becomes "_", as in DownloadCache::cleanName.
    QTest::newRow("caption with a separator") << object << "1/2 пути" << "1_2 пути.jpeg";
    // With no type in the URL, ".jpg" is used.
    QTest::newRow("no type in the URL") << "http://h.example/media/" << "-" << "Фото.jpg";
}

void ImagePageTest::suggestedNameIsWhatTheUserKnows()
{
    QFETCH(QString, url);
    QFETCH(QString, caption);
    // Only "-" becomes nullopt, so the blank row still passes a real string and tests trimming.
    const std::optional<QString> given = caption == QLatin1String("-") ? std::nullopt : std::optional<QString>(caption);
    QTEST(FullScreenImagePage::suggestedName(QUrl(url), given), "name");
}

// The full-screen viewers close with Escape as with their close button, wherever the focus
// was when they opened (here in a field of the screen under them, as after typing).
void ImagePageTest::escapeClosesTheViewer_data()
{
    QTest::addColumn<QString>("viewer");
    QTest::newRow("picture") << "picture";
    QTest::newRow("pdf page") << "pdf";
}

void ImagePageTest::escapeClosesTheViewer()
{
    QFETCH(QString, viewer);
    QWidget* screen = _h->navigator().top();
    // A focused field on the screen below the viewer, which the viewer must take focus from.
    auto* typing = new QLineEdit(screen);
    typing->show();
    typing->setFocus();
    QTRY_VERIFY(typing->hasFocus());
    if (viewer == QLatin1String("picture"))
        _viewers->showFullScreenImage(_url, QStringLiteral("подпись"));
    else
        _viewers->openPdfViewer(_url, QStringLiteral("отчёт.pdf"));
    QWidget* page = _h->navigator().top();
    QVERIFY(page != screen);
    // Waits for the focus to move into the new page, since the change arrives through events.
    QTRY_VERIFY(QApplication::focusWidget() == page || page->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Escape sent to whatever holds focus must pop the viewer and return to the screen.
    QTRY_COMPARE(_h->navigator().top(), screen);
}

void ImagePageTest::saveWritesTheWholeFileWhereChosen()
{
    const QString target = _saves.filePath(QStringLiteral("saved.png"));
    QList<nelvik::plugins::OpenFileRequest> asked;
    // The dialog answers with the target path and records every request it gets.
    nelvik::test::answerFileDialogsWith(target, &asked);
    FullScreenImagePage* page = open(_url, QStringLiteral("Вид с балкона"));
    QTest::mouseClick(page->findChild<QToolButton*>(QString::fromLatin1(FullScreenImagePage::kSaveButtonName)), Qt::LeftButton);
    QVERIFY(spinUntil([&] { return _h->toast() == QStringLiteral("Изображение сохранено"); }));
    QCOMPARE(asked.size(), 1);
    // The caption plus the ".png" type from the object name "photo 1.png"; the object's own name
    // is not offered.
    QCOMPARE(asked.first().suggestedName, QStringLiteral("Вид с балкона.png"));
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), _photo);
    // The saved bytes equal the upload and no ".part" file is left beside the target.
    QVERIFY(!QFile::exists(target + QStringLiteral(".part")));
}

void ImagePageTest::cancelledSaveDialogDoesNothing()
{
    QList<nelvik::plugins::OpenFileRequest> asked;
    nelvik::test::answerFileDialogsWith(std::nullopt, &asked);
    FullScreenImagePage* page = open(_url);
    _h->server().clearRequestLog();
    QTest::mouseClick(page->findChild<QToolButton*>(QString::fromLatin1(FullScreenImagePage::kSaveButtonName)), Qt::LeftButton);
    // The stand-in dialog answers at once, so the save has ended when the click returns.
    QCOMPARE(asked.size(), 1);
    QVERIFY(!_h->toast());
    QVERIFY(_h->navigator().overlay()->findChildren<nelvik::app::ModalDialog*>().isEmpty());
}

void ImagePageTest::failedSaveReportsAndWritesNothing()
{
    const QString target = _saves.filePath(QStringLiteral("broken.png"));
    nelvik::test::answerFileDialogsWith(target);
    FullScreenImagePage* page = open(_url);
    // Waiting for the picture first means the cut set below affects only the save's request.
    QVERIFY(spinUntil([&] { return page->imageView()->state() == ZoomableImageView::State::Ready; }));
    _h->server().cutResponses(QStringLiteral("/storage/v1/object/public/chat_media/"), 100);
    QTest::mouseClick(page->findChild<QToolButton*>(QString::fromLatin1(FullScreenImagePage::kSaveButtonName)), Qt::LeftButton);
    QVERIFY(spinUntil([&] { return _h->toast().has_value(); }));
    // The toast begins with the download-error prefix, and neither the target nor its ".part" file
    // is left behind.
    QVERIFY2(_h->toast()->startsWith(QStringLiteral("Ошибка скачивания: Exception: ")), qPrintable(*_h->toast()));
    QVERIFY(!QFile::exists(target));
    QVERIFY(!QFile::exists(target + QStringLiteral(".part")));
}

QTEST_MAIN(ImagePageTest)
#include "image_page_test.moc"
