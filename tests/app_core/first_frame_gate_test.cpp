// The start-up gate of the secure store: what the app and its backend client read from the
// store waits until the first frame is on screen, and no longer than the gate's limit.

#include "nelvik/test/await.h"
#include "nelvik/test/memory_stores.h"

#include "main/deferred_secure_store.h"
#include "main/first_frame_gate.h"

#include "nelvik/core/clock.h"

#include <QPicture>
#include <QTest>
#include <QVBoxLayout>

using namespace nelvik;
using namespace nelvik::app;

namespace {
// Counts the paint events that reach a widget.
class PaintCounter : public QObject {
public:
    PaintCounter(QWidget* widget, int* count) : _count(count) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++*_count;
        return false;
    }

private:
    int* _count;
};
} // namespace

class FirstFrameGateTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { Clock::install(nullptr); }

    void openWithoutAWindow()
    {
        test::MemoryPlatform platform;
        platform.secure->entries.insert(QStringLiteral("k"), QStringLiteral("v"));
        QVERIFY(FirstFrameGate::instance().isOpen());
        auto read = DeferredSecureStore::instance()->read(QStringLiteral("k"));
        QVERIFY(read.isReady());
        QCOMPARE(test::await(std::move(read)).value_or(QString()), QStringLiteral("v"));
    }

    void storeWaitsForTheFirstFrameOnScreen()
    {
        test::MemoryPlatform platform;
        platform.secure->entries.insert(QStringLiteral("k"), QStringLiteral("v"));
        QWidget view;
        view.resize(200, 100);
        FirstFrameGate::instance().holdUntilPainted(&view);

        auto read = DeferredSecureStore::instance()->read(QStringLiteral("k"));
        auto write = DeferredSecureStore::instance()->write(QStringLiteral("k"), QStringLiteral("w"));
        // The frame drawn while the window is still hidden does not count.
        QPicture hidden;
        view.render(&hidden);
        QCoreApplication::processEvents();
        QVERIFY(!read.isReady());
        QCOMPARE(platform.secure->entries.value(QStringLiteral("k")), QStringLiteral("v"));

        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // In the order they came: the read still sees the value from before the write.
        QCOMPARE(test::await(std::move(read)).value_or(QString()), QStringLiteral("v"));
        test::await(std::move(write));
        QCOMPARE(platform.secure->entries.value(QStringLiteral("k")), QStringLiteral("w"));
        QVERIFY(FirstFrameGate::instance().isOpen());
    }

    // As in the program: the page inside the view paints all of it, so the view itself gets no
    // paint of its own; the window's first expose still opens the gate, long before its limit.
    void opensWhenAPageCoversTheView()
    {
        auto clock = std::make_shared<ManualClock>();
        Clock::install(clock);
        test::MemoryPlatform platform;
        platform.secure->entries.insert(QStringLiteral("k"), QStringLiteral("v"));
        QWidget view;
        view.resize(200, 100);
        auto* layout = new QVBoxLayout(&view);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* page = new QWidget(&view);
        page->setAutoFillBackground(true);
        layout->addWidget(page);
        int viewPaints = 0;
        PaintCounter counter(&view, &viewPaints);
        FirstFrameGate::instance().holdUntilPainted(&view);
        auto read = DeferredSecureStore::instance()->read(QStringLiteral("k"));

        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(test::await(std::move(read)).value_or(QString()), QStringLiteral("v"));
        QCOMPARE(viewPaints, 0); // the case this is about: nothing painted the view itself
    }

    void opensAtItsLimitWhenNothingIsPainted()
    {
        auto clock = std::make_shared<ManualClock>();
        Clock::install(clock);
        test::MemoryPlatform platform;
        QWidget view; // never shown
        FirstFrameGate::instance().holdUntilPainted(&view);
        auto read = DeferredSecureStore::instance()->read(QStringLiteral("k"));
        clock->advance(FirstFrameGate::kLatestMs - 1);
        QVERIFY(!read.isReady());
        clock->advance(1);
        QVERIFY(read.isReady());
        QVERIFY(!test::await(std::move(read)));
    }
};

QTEST_MAIN(FirstFrameGateTest)
#include "first_frame_gate_test.moc"
