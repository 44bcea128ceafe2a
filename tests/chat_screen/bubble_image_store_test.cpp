// Pictures that are there at once come back from request() itself, without `changed`: a
// handler of `changed` frees layouts, and request() is called while painting them.

#include "widgets/message_bubble/bubble_image_store.h"
#include "widgets/message_bubble/message_bubble.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace nelvik;
using namespace nelvik::app;

namespace {

// Checks that the shared BubbleImageStore settles pictures it can decide at once (local paths,
// file URLs, missing or unreadable files, refused addresses) inside request() and emits no
// `changed` for them. It also checks that a MessageBubble survives a `changed` handler that drops
// and rebuilds its layout while it paints. savePicture writes solid-colour 64x48 PNGs into the
// fixture's temporary directory, so every case has a real file whose colour can later be read back
// from the canvas. init empties the store before each row, so a row never reuses an entry cached
// by an earlier one.
QString savePicture(const QString& dir, const QString& name, QColor color)
{
    QImage image(QSize(64, 48), QImage::Format_ARGB32);
    image.fill(color);
    const QString path = dir + QLatin1Char('/') + name;
    image.save(path);
    return path;
}

} // namespace

class BubbleImageStoreTest : public QObject {
    Q_OBJECT
private slots:
    // The store is a process-wide instance, so without this a path cached by an earlier row would
    // come back settled no matter how request() handles a new one.
    void init() { BubbleImageStore::instance().clear(); }
    void finishedAtOnceEmitsNothing_data();
    void finishedAtOnceEmitsNothing();
    void paintingSurvivesAHandlerThatDropsLayouts_data();
    void paintingSurvivesAHandlerThatDropsLayouts();

private:
    // Lives as long as the test object, so files saved in the _data functions still exist when
    // their rows run.
    QTemporaryDir _dir;
};

void BubbleImageStoreTest::finishedAtOnceEmitsNothing_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("state");
    const QString path = savePicture(_dir.path(), "a.png", Qt::red);
    using S = BubbleImageStore::State;
    QTest::newRow("absolute path") << path << int(S::Loaded);
    QTest::newRow("file URL") << QUrl::fromLocalFile(path).toString() << int(S::Loaded);
    QTest::newRow("missing file") << _dir.path() + "/missing.png" << int(S::Failed);
    // The directory exists but does not decode as an image, so it must fail at once just like a
    // missing file.
    QTest::newRow("not a picture") << _dir.path() << int(S::Failed);
    QTest::newRow("unsupported scheme") << "ftp://127.0.0.1/a.png" << int(S::Failed);
    // The loader refuses this before any download, inside the load's first step.
    QTest::newRow("web address without host") << "http:///a.png" << int(S::Failed);
}

void BubbleImageStoreTest::finishedAtOnceEmitsNothing()
{
    QFETCH(QString, url);
    QSignalSpy changed(&BubbleImageStore::instance(), &BubbleImageStore::changed);
    QTEST(int(BubbleImageStore::instance().request(url).state), "state");
    QCOMPARE(changed.count(), 0);
    // Asked again, the entry is the same and still nothing is emitted.
    QTEST(int(BubbleImageStore::instance().request(url).state), "state");
    QCOMPARE(changed.count(), 0);
}

void BubbleImageStoreTest::paintingSurvivesAHandlerThatDropsLayouts_data()
{
    QTest::addColumn<bool>("photo");
    QTest::addColumn<bool>("sticker");
    QTest::newRow("photo") << true << false;
    // A sticker also sets photo, because content holds a picture path only when photo is true.
    QTest::newRow("sticker") << true << true;
    QTest::newRow("text under an avatar") << false << false;
}

void BubbleImageStoreTest::paintingSurvivesAHandlerThatDropsLayouts()
{
    QFETCH(bool, photo);
    QFETCH(bool, sticker);
    Message m;
    m.id = QStringLiteral("m");
    m.profileId = QStringLiteral("u");
    m.createdAt = Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
    m.isImage = photo;
    m.isSticker = sticker;
    m.content = photo ? savePicture(_dir.path(), QStringLiteral("p%1.png").arg(QTest::currentDataTag()), Qt::green)
                      : QStringLiteral("привет");
    User author{QStringLiteral("u"), QStringLiteral("Боб")};
    author.avatarUrl = savePicture(_dir.path(), QStringLiteral("avatar-%1.png").arg(QTest::currentDataTag()), Qt::blue);
    MessageBubble bubble(m, author, false, true, nullptr, false, true);
    // What the message list does when a picture arrives: the row is laid out anew.
    QObject context;
    // The handler invalidates the bubble and measures it again, which drops the layout that
    // paint() is working through. Had request() emitted during painting, paint would carry on over
    // a freed layout.
    QObject::connect(&BubbleImageStore::instance(), &BubbleImageStore::changed, &context, [&bubble](const QString&) {
        bubble.invalidate();
        bubble.heightFor(600, 1280, {});
    });

    const int height = bubble.heightFor(600, 1280, {});
    QImage canvas(600, height, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    bubble.paint(painter, QPoint(0, 0), {});
    painter.end();
    QVERIFY(bubble.hasLayout());
    // The pictures asked for while painting are drawn in that same paint.
    const QRect box = bubble.bubbleRect();
    if (photo) {
        const QColor pixel = canvas.pixelColor(box.center());
        QVERIFY2(pixel.green() > 200 && pixel.red() < 60, qPrintable(pixel.name()));
    }
    // Samples the centre of a kAvatarSize square that starts at the row margin and ends 2 px above
    // the bottom of the canvas.
    const QColor avatar = canvas.pixelColor(MessageBubble::kRowMargin + MessageBubble::kAvatarSize / 2,
                                            height - 2 - MessageBubble::kAvatarSize / 2);
    QVERIFY2(avatar.blue() > 200 && avatar.red() < 60, qPrintable(avatar.name()));
}

QTEST_MAIN(BubbleImageStoreTest)
#include "bubble_image_store_test.moc"
