// The conversation's motions, stepped on the manual clock: the bubble's turn to its highlighted
// form and back (400 ms), the pinned banner's active mark moving (200 ms), and the spinners of
// an older page and of the empty conversation's GIF, which turn for as long as they wait.

#include "nelvik/core/awaitables.h"
#include "nelvik/core/clock.h"
#include "screens/chat/chat_bubble_actions.h"
#include "screens/chat/pins/pinned_banner_widget.h"
#include "screens/chat/timeline/empty_chat_view.h"
#include "screens/chat/timeline/highlight_glow.h"
#include "screens/chat/timeline/message_jump.h"
#include "screens/chat/timeline/message_list_view.h"
#include "screens/chat/timeline/message_timeline.h"
#include "screens/chat/timeline/scroll_controller.h"

#include <QTcpServer>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace nelvik;
using namespace nelvik::app;

namespace {

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

Message make(int n)
{
    Message m;
    m.id = QString::number(n);
    m.roomId = QStringLiteral("room");
    m.profileId = QStringLiteral("bob");
    m.content = QStringLiteral("сообщение %1").arg(n);
    m.createdAt = Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 5), QTime(9, 0)).addSecs(n * 60));
    return m;
}

// A full newest page at once; an older page only after a minute on the clock.
Task<QList<Message>> pageOf(std::optional<Timestamp> before)
{
    if (before)
        co_await delay(60'000);
    QList<Message> page;
    const int newest = before ? 20 : 40;
    for (int n = newest; n > newest - MessageTimeline::kPageSize; --n)
        page << make(n);
    co_return page;
}

} // namespace

class MotionsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void bubbleTurnsToItsHighlightIn400ms_data();
    void bubbleTurnsToItsHighlightIn400ms();
    void pinnedMarkMovesOver200ms();
    void olderPageSpinnerTurnsWhileThePageLoads();
    void gifSpinnerTurnsWhileTheGifLoads();

private:
    std::shared_ptr<ManualClock> _clock;
};

void MotionsTest::init()
{
    _clock = std::make_shared<ManualClock>();
    Clock::install(_clock);
}

void MotionsTest::cleanup()
{
    Clock::install(nullptr);
    _clock.reset();
}

void MotionsTest::bubbleTurnsToItsHighlightIn400ms_data()
{
    // Ease-out cubic: 1 − (1 − p)³ of the way at progress p.
    QTest::addColumn<int>("ms");
    QTest::addColumn<double>("amount");
    QTest::newRow("at the start") << 0 << 0.0;
    QTest::newRow("a quarter") << 100 << 1 - std::pow(0.75, 3);
    QTest::newRow("half way") << 200 << 0.875;
    QTest::newRow("done") << 400 << 1.0;
    QTest::newRow("after") << 1000 << 1.0;
}

void MotionsTest::bubbleTurnsToItsHighlightIn400ms()
{
    QFETCH(int, ms);
    QFETCH(double, amount);
    const std::int64_t start = 5'000'000;
    HighlightGlow glow;
    QCOMPARE(glow.bubbleAmount(start), 0.0);
    glow.update(true, 1, start);
    QVERIFY(std::abs(glow.bubbleAmount(start + ms * 1000) - amount) < 1e-9);
    QVERIFY(glow.isRunning(start + 399'000));
    // Cleared half way, it turns back from where it was, over another 400 ms.
    glow.update(false, 1, start + 200'000);
    QVERIFY(std::abs(glow.bubbleAmount(start + 200'000) - 0.875) < 1e-9);
    QVERIFY(std::abs(glow.bubbleAmount(start + 400'000) - 0.875 * 0.125) < 1e-9);
    QCOMPARE(glow.bubbleAmount(start + 600'000), 0.0);
    QVERIFY(!glow.isRunning(start + 600'000));
    // A new sequence while highlighted keeps the bubble turned.
    glow.update(true, 2, start + 700'000);
    glow.update(true, 3, start + 1'100'000);
    QCOMPARE(glow.bubbleAmount(start + 1'200'000), 1.0);
}

void MotionsTest::pinnedMarkMovesOver200ms()
{
    PinnedBannerWidget banner;
    PinnedMessages::Banner three{QStringLiteral("Закреплено 1 из 3"), QStringLiteral("первое"), 3, 0, 3, 0};
    banner.setBanner(three);
    QCOMPARE(banner.barActivity(0), 1.0); // the first banner is drawn at once
    QCOMPARE(banner.barActivity(1), 0.0);
    PinnedMessages::Banner next = three;
    next.current = next.activeBar = 1;
    next.title = QStringLiteral("Закреплено 2 из 3");
    banner.setBanner(next);
    QCOMPARE(banner.barActivity(0), 1.0);
    QCOMPARE(banner.barActivity(1), 0.0);
    _clock->advance(96);
    const double half = banner.barActivity(1);
    QVERIFY2(half > 0.3 && half < 1.0, qPrintable(QString::number(half)));
    QVERIFY(std::abs(banner.barActivity(0) - (1.0 - half)) < 1e-9);
    QCOMPARE(banner.barActivity(2), 0.0);
    _clock->advance(PinnedBannerWidget::kBarMotionMs);
    QCOMPARE(banner.barActivity(1), 1.0);
    QCOMPARE(banner.barActivity(0), 0.0);
    // Past the fifth message no mark is active: the old one fades, none grows.
    next.current = 5;
    next.activeBar = -1;
    banner.setBanner(next);
    _clock->advance(PinnedBannerWidget::kBarMotionMs + 16);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(banner.barActivity(i), 0.0);
}

void MotionsTest::olderPageSpinnerTurnsWhileThePageLoads()
{
    Chat chat;
    chat.id = QStringLiteral("room");
    chat.type = QStringLiteral("direct");
    User me{QStringLiteral("me"), QStringLiteral("Алиса"), QStringLiteral("alice")};
    MessageTimeline::Sources sources;
    sources.page = pageOf;
    MessageTimeline timeline(chat, me, sources);
    Task<void> first = timeline._loadMessages(false);
    QVERIFY(first.isReady());
    MessageJump jump(&timeline);
    QWidget host;
    host.resize(600, 500);
    auto* layout = new QVBoxLayout(&host);
    auto* list = new MessageListView(&timeline, &jump, std::make_shared<ChatBubbleActions>(nullptr), &host);
    layout->addWidget(list);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    Task<void> older = timeline._loadMessages(true);
    QVERIFY(timeline.isLoadingMore());
    list->sync();
    PaintCounter counter(list->viewport());
    QCoreApplication::processEvents();
    // Each frame on the clock paints the spinner again, and nothing else moves meanwhile.
    for (int frame = 1; frame <= 5; ++frame) {
        const int before = counter.paints;
        _clock->advance(16);
        QVERIFY(QTest::qWaitFor([&] { return counter.paints > before; }));
    }
    _clock->advance(60'000);
    QVERIFY(QTest::qWaitFor([&] { return older.isReady(); }));
    list->sync();
    _clock->advance(16);
    QCoreApplication::processEvents();
    const int settled = counter.paints;
    _clock->advance(160);
    QCoreApplication::processEvents();
    QCOMPARE(counter.paints, settled);
}

void MotionsTest::gifSpinnerTurnsWhileTheGifLoads()
{
    // A server that takes the request and never answers keeps the GIF loading.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    qputenv("NELVIK_DEFAULT_GIF_URL", QStringLiteral("http://127.0.0.1:%1/slow.gif").arg(silent.serverPort()).toUtf8());
    EmptyChatView view;
    view.resize(600, 640);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(QTest::qWaitFor([&] { return view.isSpinning(); }));
    const int angle = view.spinnerAngle();
    _clock->advance(EmptyChatView::kSpinnerStepMs);
    QCOMPARE(view.spinnerAngle(), (angle + 12) % 360);
    _clock->advance(EmptyChatView::kSpinnerStepMs * 2);
    QCOMPARE(view.spinnerAngle(), (angle + 36) % 360);
    // Hidden, it stops.
    view.hide();
    QVERIFY(!view.isSpinning());
}

QTEST_MAIN(MotionsTest)
#include "motions_test.moc"
