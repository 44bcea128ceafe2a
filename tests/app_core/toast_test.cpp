// Toasts on the test clock: one at a time, the 3 s life, leaving on a tap from wherever the
// entry animation is, placement and growth, and living on after the screen that showed it.

#include "toolkit/animation_controller.h"
#include "toolkit/navigator.h"
#include "widgets/toast/toast.h"
#include "widgets/toast/toast_widget.h"

#include "nelvik/core/clock.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace nelvik;
using namespace nelvik::app;

// Each test builds a 600 × 800 Navigator with one blank page on a manual clock; cleanup destroys
// it, flushes deferred deletions and then requires that no toast is current.
class ToastTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        _clock = std::make_shared<ManualClock>();
        Clock::install(_clock);
        _nav = std::make_unique<Navigator>();
        _nav->resize(600, 800);
        _page = new QWidget;
        _nav->push(_page);
        _nav->show();
        QVERIFY(QTest::qWaitForWindowExposed(_nav.get()));
    }
    void cleanup()
    {
        _nav.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!Toast::current());
        Clock::install(nullptr);
    }

    // Each row gives the kind index used in the switch, the card colour it must get and its icon
    // value.
    void kinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<int>("icon");
        QTest::newRow("success") << 0 << QColor(0xFF2E7D32) << int(ToastIcon::Success);
        QTest::newRow("error") << 1 << QColor(0xFFC62828) << int(ToastIcon::Error);
        QTest::newRow("warning") << 2 << QColor(0xFFE65100) << int(ToastIcon::Warning);
        QTest::newRow("info") << 3 << QColor(0xFF0D47A1) << int(ToastIcon::Info);
    }
    void kinds()
    {
        QFETCH(int, kind);
        QFETCH(QColor, color);
        QFETCH(int, icon);
        const QString text = QStringLiteral("Сообщение отправлено");
        switch (kind) {
        case 0: Toast::success(_page, text); break;
        case 1: Toast::error(_page, text); break;
        case 2: Toast::warning(_page, text); break;
        default: Toast::info(_page, text); break;
        }
        ToastWidget* t = Toast::current();
        QVERIFY(t);
        QCOMPARE(t->message(), text);
        QCOMPARE(t->color(), color);
        QCOMPARE(int(t->icon()), icon);
        QCOMPARE(t->findChild<QLabel*>(QStringLiteral("toastMessage"))->text(), text);
        // Resting place: 16 px from the sides, 60 from the top.
        _clock->advance(ToastWidget::kAnimationMs + AnimationController::kFrameMs);
        // The card starts 16 px from the left and is 600 − 32 = 568 px wide; the widget's point
        // (12, 4) maps to (16, 60), so the card sits 12 px in and 4 px down inside its widget.
        QCOMPARE(t->cardRect().left(), 16);
        QCOMPARE(t->cardRect().top(), 60);
        QCOMPARE(t->cardRect().width(), _nav->width() - 32);
        QCOMPARE(t->mapTo(_nav.get(), QPoint(12, 4)), QPoint(16, 60));
    }

    // One millisecond before kDisplayMs the toast is still shown and has time left; at exactly
    // kDisplayMs it starts leaving, stays current while it slides out, and is gone after the exit
    // animation plus one frame.
    void lifeIsThreeSecondsThenTheExit()
    {
        Toast::info(_page, QStringLiteral("a"));
        ToastWidget* t = Toast::current();
        _clock->advance(ToastWidget::kDisplayMs - 1);
        QVERIFY(!t->isLeaving());
        QVERIFY(t->remainingFraction() > 0.0);
        _clock->advance(1);
        QVERIFY(t->isLeaving());
        QCOMPARE(Toast::current(), t); // still on screen while it slides out
        _clock->advance(ToastWidget::kAnimationMs + AnimationController::kFrameMs);
        QVERIFY(!Toast::current());
    }

    // The second notice replaces the first at once; the first is either already deleted, which
    // nulls the QPointer, or marked removed and hidden.
    void newNoticeReplacesTheOldAtOnce()
    {
        Toast::success(_page, QStringLiteral("первый"));
        QPointer<ToastWidget> first = Toast::current();
        _clock->advance(800);
        Toast::error(_page, QStringLiteral("второй"));
        ToastWidget* second = Toast::current();
        QVERIFY(second != first.data());
        QVERIFY(!first || first->isRemoved()); // gone without its exit
        QVERIFY(!first || !first->isVisible());
        // The first's timer would have fired at 3 s; the second keeps its own full 3 s.
        _clock->advance(ToastWidget::kDisplayMs - 1);
        // At 800 + 2999 ms the first toast's timer would be past due, so it must not be able to
        // end the second.
        QCOMPARE(Toast::current(), second);
        QVERIFY(!second->isLeaving());
        _clock->advance(1);
        QVERIFY(second->isLeaving());
    }

    void tapDuringEntryReverses()
    {
        Toast::warning(_page, QStringLiteral("b"));
        ToastWidget* t = Toast::current();
        // At 208 ms the entry animation must be well under way, with its value between 0.2 and
        // 0.8.
        _clock->advance(208); // part way in
        const double at = t->animationValue();
        QVERIFY(at > 0.2 && at < 0.8);
        QTest::mouseClick(t, Qt::LeftButton, {}, t->rect().center());
        QVERIFY(t->isLeaving());
        _clock->advance(AnimationController::kFrameMs);
        // The exit runs backwards from the reached value, not from fully shown.
        QVERIFY(t->animationValue() < at); // leaves from where it was
        // The exit left takes about as long as the entry had run, that value times kAnimationMs,
        // plus one frame.
        _clock->advance(int(at * ToastWidget::kAnimationMs) + AnimationController::kFrameMs);
        QVERIFY(!Toast::current());
        // The cancelled 3 s timer never fires into a later notice.
        Toast::info(_page, QStringLiteral("c"));
        // 2500 ms is short of the new toast's life, so only a stale timer could already make it
        // leave.
        _clock->advance(2500);
        QVERIFY(!Toast::current()->isLeaving());
    }

    // The close button starts the exit part way through the display time, just as a tap does.
    void closeButtonStartsTheExit()
    {
        Toast::error(_page, QStringLiteral("x"));
        ToastWidget* t = Toast::current();
        _clock->advance(600);
        t->closeButton()->click();
        QVERIFY(t->isLeaving());
    }

    // A long message replaces the short one; its card must grow to more than twice the height
    // while keeping the same top and the close button's right edge, so it only grows downwards.
    void longMessageGrowsDownwards()
    {
        Toast::info(_page, QStringLiteral("коротко"));
        _clock->advance(600);
        const QRect shortCard = Toast::current()->cardRect();
        const QRect shortClose = Toast::current()->closeButton()->geometry();
        Toast::info(_page, QStringLiteral("очень длинное сообщение ").repeated(30));
        _clock->advance(600);
        ToastWidget* t = Toast::current();
        QVERIFY(t->cardRect().height() > shortCard.height() * 2);
        QCOMPARE(t->cardRect().top(), shortCard.top());
        QCOMPARE(t->closeButton()->geometry().right(), shortClose.right()); // stays at the right
    }

    void outlivesTheScreenThatShowedIt()
    {
        Toast::success(_page, QStringLiteral("Добро пожаловать!"));
        ToastWidget* t = Toast::current();
        _nav->replaceAll(new QWidget);
        // Waits out the page transition and flushes deferred deletions so the old page is really
        // gone.
        _clock->advance(Navigator::kTransitionMs + AnimationController::kFrameMs);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(Toast::current(), t);
        // The toast belongs to the Navigator, not to the page, so it survives the page's deletion.
        QCOMPARE(t->parentWidget(), _nav.get());
        QVERIFY(t->isVisible());
        // Above the new page.
        QCOMPARE(_nav->childAt(t->geometry().center()) ? _nav->childAt(t->geometry().center())->window() : nullptr,
                 _nav->window());
        // A later place in the child list means it is stacked and painted above the current page.
        QVERIFY(_nav->children().indexOf(t) > _nav->children().indexOf(_nav->top()));
    }

private:
    std::shared_ptr<ManualClock> _clock;
    std::unique_ptr<Navigator> _nav;
    // Owned by _nav once pushed; this is only a borrowed pointer.
    QWidget* _page = nullptr;
};

QTEST_MAIN(ToastTest)
#include "toast_test.moc"
