// Pictures of the viewers in a real window: the progress dialog mid-download, the full-screen
// picture, the voice bar while it plays, and the first page of a PDF made here. Each is saved
// under build/screenshots/ and checked for what a person must see.

#include "test_pdf.h"
#include "viewers_harness.h"

#include "screens/chat/viewers/chat_viewers.h"
#include "toolkit/modal_dialog.h"
#include "widgets/media/audio_player_state.h"
#include "widgets/media/audio_player_widget.h"
#include "widgets/media/download_progress_dialog.h"
#include "widgets/media/full_screen_image_page.h"
#include "widgets/media/zoomable_image_view.h"
#include "widgets/pdf_viewer/pdf_viewer.h"
#include "widgets/pdf_viewer/pdf_viewer_state.h"

#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QAbstractScrollArea>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace nelvik::app;
using nelvik::test::ViewersHarness;
using nelvik::test::spinUntil;

namespace {
// Writes `image` as `viewers_<name>.png` into `screenshots` under the build directory named by
// `NELVIK_BUILD_DIR`, creating the folder first; callers ignore the returned path.
QString save(const QImage& image, const QString& name)
{
    const QString dir = qEnvironmentVariable("NELVIK_BUILD_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/viewers_") + name + QStringLiteral(".png");
    image.save(path);
    return path;
}

// Pixels in `box` close to `color`.
int count(const QImage& image, const QRect& box, const std::function<bool(QColor)>& match)
{
    // Counts every pixel in `box` whose colour passes `match`, with both edges of the box
    // included.
    int n = 0;
    // QRect's bottom and right are inclusive, so `<=` covers the whole box.
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (match(image.pixelColor(x, y)))
                ++n;
    return n;
}

} // namespace

class ScreenshotsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void progressDialog();
    void pictureView();
    void voiceBarPlaying();
    void pdfFirstPage();

private:
    // The window once the page transition is over and `shows` holds for its picture (pages
    // and pictures are drawn as their loads and renders end); the last picture on time-out.
    QImage shotWhen(const std::function<bool(const QImage&)>& shows = {});

    // Built once in initTestCase and shared by all tests.
    std::unique_ptr<ViewersHarness> _h;
    // Rebuilt in init on each new screen, so the viewers of one test never outlive it.
    std::unique_ptr<ChatViewers> _viewers;
};

// A frame is grabbed only after the navigator stops animating; if it never stops, `shot` stays a
// null image.
QImage ScreenshotsTest::shotWhen(const std::function<bool(const QImage&)>& shows)
{
    QImage shot;
    spinUntil([&] {
        if (_h->navigator().isAnimating())
            return false;
        shot = _h->window().grab().toImage();
        // With no `shows` the first frame after the transition is taken; otherwise grabbing goes
        // on until `shows` accepts a frame.
        return !shows || shows(shot);
    });
    return shot;
}

void ScreenshotsTest::initTestCase()
{
    _h = std::make_unique<ViewersHarness>();
    // Grabbing only yields real pixels once the window is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&_h->window()));
}

void ScreenshotsTest::cleanupTestCase()
{
    // The viewers are freed before the harness that owns the window and server they use.
    _viewers.reset();
    _h.reset();
}

void ScreenshotsTest::init()
{
    // The old ChatViewers goes first, before the screen it was built on is replaced.
    _viewers.reset();
    _h->server().clearFaults();
    _h->clearToast();
    QWidget* screen = _h->newScreen();
    screen->setAutoFillBackground(true);
    // A near-black backdrop, so the white PDF page and the coloured bars stand out to the pixel
    // counts.
    screen->setStyleSheet(QStringLiteral("background: #121212;"));
    _viewers = std::make_unique<ChatViewers>(screen);
    // Waits out the screen transition, so no test starts mid-animation.
    QVERIFY(spinUntil([&] { return !_h->navigator().isAnimating(); }));
}

void ScreenshotsTest::progressDialog()
{
    const QUrl url = _h->server().putObject(QStringLiteral("chat_files"), QStringLiteral("r1/1_big.zip"),
                                            QByteArray(400 * 1024, 'q'));
    // The file is 400 KiB and answers are cut after 175 KiB, so progress halts part-way through.
    _h->server().cutResponses(QStringLiteral("/storage/v1/object/public/chat_files/"), 175 * 1024, true);
    _viewers->downloadFileWithProgress(url, QStringLiteral("Квартальный отчёт «Итоги года».zip"));
    auto* dialog = qobject_cast<DownloadProgressDialog*>(_viewers->progressDialog()->content());
    QVERIFY(dialog);
    // Waits until the full 175 KiB has arrived, so the progress text has a fixed value.
    QVERIFY(spinUntil([&] { return dialog->download()->received() >= 175 * 1024; }));
    // The blue bar's filled part shows.
    const QRect card = _viewers->progressDialog()->card()->geometry();
    const auto barShows = [&](const QImage& image) {
        // Strong blue with little red marks the filled part of the bar; more than 100 such pixels
        // means it was drawn.
        return count(image, card, [](QColor c) { return c.blue() > 200 && c.red() < 80; }) > 100;
    };
    const QImage shot = shotWhen(barShows);
    save(shot, QStringLiteral("progress_dialog"));
    // 175 KiB of 400 KiB is 0.4375, which the dialog shows as 44%.
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("downloadStatus"))->text(), QStringLiteral("44%"));
    QVERIFY(barShows(shot));
    // Cancelling ends the halted transfer before the next test.
    dialog->cancel();
}

void ScreenshotsTest::pictureView()
{
    // A green picture with an orange 600×300 block and white text in the middle, so its colours
    // are easy to find in the grab.
    QImage picture(800, 500, QImage::Format_RGB32);
    picture.fill(QColor(0x20, 0x60, 0x30));
    {
        QPainter p(&picture);
        // The orange fill has red 0xF0 (240) and green 0x80 (128), which the match below picks
        // out.
        p.fillRect(QRect(100, 100, 600, 300), QColor(0xF0, 0x80, 0x30));
        p.setPen(Qt::white);
        QFont font = p.font();
        font.setPixelSize(64);
        p.setFont(font);
        p.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("Фото"));
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const QUrl url = _h->server().putObject(QStringLiteral("chat_media"), QStringLiteral("r1/view.png"), buffer.data(),
                                            QStringLiteral("image/png"));
    _viewers->showFullScreenImage(url, QStringLiteral("Закат над заливом"));
    auto* page = qobject_cast<FullScreenImagePage*>(_h->navigator().top());
    QVERIFY(page);
    QVERIFY(spinUntil([&] { return page->imageView()->state() == ZoomableImageView::State::Ready; }));
    const QRect view = page->imageView()->geometry();
    const auto pictureShows = [&](const QImage& image) {
        // The block has 180000 pixels at full size; 10000 matching pixels inside the view is
        // enough even when the view scales the picture down.
        return count(image, view, [](QColor c) { return c.red() > 200 && c.green() > 100 && c.green() < 160; }) > 10'000;
    };
    const QImage shot = shotWhen(pictureShows);
    save(shot, QStringLiteral("picture_view"));
    QVERIFY(pictureShows(shot));
    // The title passed to showFullScreenImage is shown as a caption.
    QVERIFY(page->findChild<QLabel*>(QStringLiteral("imageCaption"))->isVisible());
}

void ScreenshotsTest::voiceBarPlaying()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("voice.m4a"));
    QProcess ffmpeg;
    // Makes an 8-second 440 Hz AAC tone with ffmpeg, so the test needs ffmpeg on PATH.
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
                                            QStringLiteral("lavfi"), QStringLiteral("-i"),
                                            QStringLiteral("sine=frequency=440:duration=8"), QStringLiteral("-c:a"),
                                            QStringLiteral("aac"), path});
    // A 30-second limit for ffmpeg, and any non-zero exit fails the test.
    QVERIFY(ffmpeg.waitForFinished(30'000) && ffmpeg.exitCode() == 0);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QUrl url = _h->server().putObject(QStringLiteral("voice_messages"), QStringLiteral("voice_messages/r1/v.m4a"),
                                            file.readAll(), QStringLiteral("audio/mp4"));
    QWidget* screen = _h->screen();
    auto* layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    // The player bar is shown when ChatViewers reports it; it is put at the top of the screen, and
    // a null bar is not added.
    connect(_viewers.get(), &ChatViewers::audioPlayerChanged, screen, [layout](AudioPlayerWidget* bar) {
        if (bar)
            layout->insertWidget(0, bar);
    });
    // The stretch keeps the bar at the top instead of letting it spread over the screen.
    layout->addStretch();
    _viewers->openAudioPlayer(url);
    AudioPlayerWidget* bar = _viewers->audioPlayer();
    QVERIFY(bar);
    // Waits until playback is running and the position is past 1200, so the shot shows the bar
    // mid-play.
    QVERIFY(spinUntil([&] { return bar->state().isPlaying() && bar->state().position() > 1'200; }));
    const QImage shot = shotWhen();
    save(shot, QStringLiteral("voice_bar_playing"));
    // The 8-second tone is shown as "0:08".
    QCOMPARE(bar->findChild<QLabel*>(QStringLiteral("audioDuration"))->text(), QStringLiteral("0:08"));
    const QRect barBox = bar->geometry();
    // More than 200 blue-green pixels inside the bar show its playing part has been drawn.
    QVERIFY(count(shot, barBox, [](QColor c) { return c.blue() > 200 && c.red() < 80 && c.green() > 120; }) > 200);
    // Closing stops playback before the next test builds new viewers.
    bar->state().close();
}

void ScreenshotsTest::pdfFirstPage()
{
    const QUrl url = _h->server().putObject(QStringLiteral("chat_files"), QStringLiteral("r1/2_report.pdf"),
                                            nelvik::test::makePdf(6), QStringLiteral("application/pdf"));
    _viewers->openPdfViewer(url, QStringLiteral("Квартальный отчёт.pdf"));
    auto* page = qobject_cast<PdfViewer*>(_h->navigator().top());
    QVERIFY(page);
    QVERIFY(spinUntil([&] { return page->state().document(); }));
    // A white page with dark text on it fills the view once the page is rendered.
    const auto pageShows = [&](const QImage& image) {
        // The view's geometry is moved by the page's position in the window, so the box lines up
        // with the grabbed window image.
        const QRect view = page->pageView()->geometry().translated(page->mapTo(&_h->window(), QPoint(0, 0)));
        // Only a strip of up to 300 pixels at the top is checked, where the title and first lines
        // of page one sit.
        const QRect top = QRect(view.left(), view.top(), view.width(), std::min(view.height(), 300));
        // Over 20000 near-white pixels and over 500 dark ones mean a rendered page with text on
        // it, not a blank view.
        return count(image, top, [](QColor c) { return c.lightness() > 240; }) > 20'000
               && count(image, top, [](QColor c) { return c.lightness() < 60; }) > 500;
    };
    const QImage shot = shotWhen(pageShows);
    save(shot, QStringLiteral("pdf_first_page"));
    // The first of six pages is shown as "1 / 6".
    QCOMPARE(page->state().pageIndicator(), QStringLiteral("1 / 6"));
    QVERIFY(pageShows(shot));
}

QTEST_MAIN(ScreenshotsTest)
#include "screenshots_test.moc"
