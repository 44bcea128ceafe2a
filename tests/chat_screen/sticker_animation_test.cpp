// Animated stickers in the message list: a sticker plays while its row is in sight and only
// then, pauses when scrolled away, when the list is hidden and when its window is; a still
// picture or one that does not decode never starts the animation clock. Frames move on the
// clock seam, so the test steps through them without waiting.

#include "nelvik/backend/backend_client.h"
#include "nelvik/core/clock.h"
#include "screens/chat/chat_bubble_actions.h"
#include "screens/chat/timeline/message_jump.h"
#include "screens/chat/timeline/message_list_view.h"
#include "screens/chat/timeline/message_timeline.h"
#include "screens/chat/timeline/scroll_controller.h"
#include "widgets/message_bubble/bubble_image_store.h"
#include "widgets/message_bubble/sticker_animation.h"
#include "toolkit/image_loader.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>

using namespace nelvik;
using namespace nelvik::app;

namespace {

QString sourceGif(const QString& name)
{
    return qEnvironmentVariable("NELVIK_SOURCE_DIR") + QStringLiteral("/devserver/gifs/") + name;
}

Message text(int i)
{
    Message m;
    m.id = QString::number(i);
    m.roomId = QStringLiteral("room");
    m.profileId = QStringLiteral("bob");
    m.createdAt = Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 1), QTime(9, 0).addSecs(60 * i)));
    m.content = QStringLiteral("Сообщение %1").arg(i);
    return m;
}

Message sticker(int i, const QString& url)
{
    Message m = text(i);
    m.isImage = m.isSticker = true;
    m.content = url;
    return m;
}

Task<QList<Message>> newestFirst(QList<Message> oldestFirst)
{
    std::reverse(oldestFirst.begin(), oldestFirst.end());
    co_return oldestFirst;
}

// A list of `messages` in a shown window.
struct ListFixture {
    explicit ListFixture(const QList<Message>& messages)
        : timeline(chat(), User{QStringLiteral("me"), QStringLiteral("Алиса"), QStringLiteral("alice")}, sources(messages)),
          jump(&timeline)
    {
        auto load = timeline._loadMessages(false);
        Q_ASSERT(load.isReady());
        window.resize(800, 600);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        list = new MessageListView(&timeline, &jump, std::make_shared<ChatBubbleActions>(nullptr), &window);
        layout->addWidget(list);
        window.show();
    }
    static Chat chat()
    {
        Chat c;
        c.id = QStringLiteral("room");
        c.type = QStringLiteral("direct");
        return c;
    }
    static MessageTimeline::Sources sources(const QList<Message>& messages)
    {
        MessageTimeline::Sources s;
        // One page: nothing older.
        s.page = [messages](std::optional<Timestamp> before) { return newestFirst(before ? QList<Message>{} : messages); };
        return s;
    }
    // The row's index of a message id.
    int row(const QString& id) const
    {
        const auto& ms = timeline.messages();
        for (int i = 0; i < ms.size(); ++i)
            if (ms.at(i).id == id)
                return i;
        return -1;
    }
    MessageBubble* bubble(const QString& id) const { return list->bubbleAt(row(id)); }
    int playing() const
    {
        int n = 0;
        for (int i = 0; i < list->rowCount(); ++i)
            n += list->bubbleAt(i)->isAnimating() ? 1 : 0;
        return n;
    }
    QImage bubblePixels(const QString& id)
    {
        list->viewport()->repaint();
        const QRect r = list->bubbleAt(row(id))->bubbleRect().translated(0, int(list->rowBox(row(id))->top()));
        return list->viewport()->grab(r).toImage();
    }

    MessageTimeline timeline;
    MessageJump jump;
    QWidget window; // goes first: the list outlives neither the timeline nor the jump
    MessageListView* list = nullptr;
};

} // namespace

class StickerAnimationTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void framesFollowTheirDelaysAndLoop();
    void playsOnlyWhileInSight();
    void pausesWhileListOrWindowIsHidden();
    void stillOrBrokenPicturesNeverAnimate_data();
    void stillOrBrokenPicturesNeverAnimate();

private:
    std::shared_ptr<ManualClock> _clock;
    QTemporaryDir _dir;
};

void StickerAnimationTest::initTestCase()
{
    backend::BackendClient::initialize(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("test-key"), {});
    _clock = std::make_shared<ManualClock>();
    Clock::install(_clock);
}

void StickerAnimationTest::init()
{
    BubbleImageStore::instance().clear();
}

void StickerAnimationTest::cleanupTestCase()
{
    Clock::install(nullptr);
    backend::BackendClient::shutdown();
}

void StickerAnimationTest::framesFollowTheirDelaysAndLoop()
{
    QFile file(sourceGif(QStringLiteral("spin.gif")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const auto source = ImageLoader::decode(file.readAll());
    QVERIFY(source->animated);
    QVERIFY(source->frameCount > 1);
    // The delays the file gives, as the player must show them.
    QList<int> delays;
    {
        QBuffer buffer;
        buffer.setData(source->data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        while (!reader.read().isNull()) {
            const int delay = reader.nextImageDelay();
            delays << (delay < StickerAnimation::kMinDelayMs ? StickerAnimation::kDefaultDelayMs : delay);
        }
    }
    QCOMPARE(delays.size(), source->frameCount);

    std::int64_t now = 1'000'000;
    StickerAnimation animation(source, QSize(280, 280), now);
    QCOMPARE(animation.frameIndex(), 0);
    // Fitted into the box it is painted in, whatever the file's own size.
    QCOMPARE(std::max(animation.frame().width(), animation.frame().height()), 280);
    QVERIFY(!animation.advance(now + delays.at(0) - 1));
    for (int i = 1; i < delays.size(); ++i) {
        now += delays.at(i - 1);
        QVERIFY(animation.advance(now));
        QCOMPARE(animation.frameIndex(), i);
    }
    // After the last frame, the first again.
    now += delays.last();
    QVERIFY(animation.advance(now));
    QCOMPARE(animation.frameIndex(), 0);
    // A clock far ahead moves a bounded number of frames and goes on from there.
    QVERIFY(animation.advance(now + 3'600'000));
    QVERIFY(!animation.advance(now + 3'600'000 + StickerAnimation::kMinDelayMs - 1));
}

void StickerAnimationTest::playsOnlyWhileInSight()
{
    const QString gif = QUrl::fromLocalFile(sourceGif(QStringLiteral("spin.gif"))).toString();
    QList<Message> messages;
    messages << sticker(0, gif); // oldest: out of sight at the start
    for (int i = 1; i < 40; ++i)
        messages << text(i);
    messages << sticker(40, gif); // newest: in sight
    ListFixture f(messages);
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    f.list->viewport()->repaint();
    QVERIFY(f.bubble("40")->isAnimating());
    QVERIFY(!f.bubble("0")->isAnimating());
    QVERIFY(f.list->isAnimating());

    // The frames change on screen as the clock moves on.
    const QImage before = f.bubblePixels("40");
    bool changed = false;
    for (int step = 0; step < 40 && !changed; ++step) {
        _clock->advance(MessageListView::kAnimationTickMs);
        changed = f.bubblePixels("40") != before;
    }
    QVERIFY(changed);

    // A message arriving below moves the rows; the sticker still in sight plays on alone.
    Message arrived = text(41);
    arrived.isMine = true;
    f.timeline.addPending(arrived);
    QTRY_VERIFY(f.bubble("40")->isAnimating());
    QCOMPARE(f.playing(), 1);

    // Scrolled to the oldest end: the newest pauses, the oldest plays.
    f.timeline.scrollController()->jumpTo(f.timeline.scrollController()->maxScrollExtent());
    f.list->viewport()->repaint();
    QVERIFY(!f.bubble("40")->isAnimating());
    QVERIFY(f.bubble("0")->isAnimating());
    QCOMPARE(f.playing(), 1);
}

void StickerAnimationTest::pausesWhileListOrWindowIsHidden()
{
    const QString gif = QUrl::fromLocalFile(sourceGif(QStringLiteral("blink.gif"))).toString();
    ListFixture f({text(1), sticker(2, gif)});
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    f.list->viewport()->repaint();
    QVERIFY(f.bubble("2")->isAnimating());

    f.list->hide();
    QVERIFY(!f.bubble("2")->isAnimating());
    QVERIFY(!f.list->isAnimating());
    f.list->show();
    f.list->viewport()->repaint();
    QVERIFY(f.bubble("2")->isAnimating());

    f.window.hide();
    _clock->advance(MessageListView::kAnimationTickMs);
    QVERIFY(!f.bubble("2")->isAnimating());
    QVERIFY(!f.list->isAnimating());
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    // The shown window paints again, and the sticker plays on.
    QTRY_VERIFY(f.list->isAnimating());
    QVERIFY(f.bubble("2")->isAnimating());
}

void StickerAnimationTest::stillOrBrokenPicturesNeverAnimate_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("still png") << "png";
    QTest::newRow("bytes that are no image") << "junk";
    QTest::newRow("gif cut after its header") << "cut";
}

void StickerAnimationTest::stillOrBrokenPicturesNeverAnimate()
{
    QFETCH(QString, kind);
    const QString path = _dir.filePath(kind + QStringLiteral(".gif"));
    if (kind == "png") {
        QImage still(64, 64, QImage::Format_ARGB32);
        still.fill(Qt::green);
        QVERIFY(still.save(path, "PNG"));
    } else {
        QFile gif(sourceGif(QStringLiteral("wave.gif")));
        QVERIFY(gif.open(QIODevice::ReadOnly));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(kind == "cut" ? gif.readAll().left(13) : QByteArray("not a picture at all"));
    }
    ListFixture f({text(1), sticker(2, QUrl::fromLocalFile(path).toString())});
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    f.list->viewport()->repaint();
    QVERIFY(!f.bubble("2")->isAnimating());
    QVERIFY(!f.list->isAnimating());
    const auto& entry = BubbleImageStore::instance().request(QUrl::fromLocalFile(path).toString());
    QCOMPARE(entry.state, kind == "png" ? BubbleImageStore::State::Loaded : BubbleImageStore::State::Failed);
}

QTEST_MAIN(StickerAnimationTest)
#include "sticker_animation_test.moc"
