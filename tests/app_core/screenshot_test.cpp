// Real windows under X: the splash and each kind of toast, saved as pictures for a look and
// checked at a few pixels (ground colours, the card's place and fill).

#include "main/splash_screen.h"
#include "toolkit/animation_controller.h"
#include "toolkit/navigator.h"
#include "widgets/toast/toast.h"
#include "widgets/toast/toast_widget.h"

#include "nelvik/test/memory_stores.h"

#include "nelvik/core/clock.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace nelvik;
using namespace nelvik::app;

namespace {
// Builds the picture path from NELVIK_BUILD_DIR, or the system temp directory when that variable
// is unset, and creates the screenshots/app_core folder first so the later save cannot fail on a
// missing directory; the name "toast-error" gives ".../screenshots/app_core/toast-error.png".
QString shotPath(const QString& name)
{
    const QString dir = qEnvironmentVariable("NELVIK_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/screenshots/app_core");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

QImage grabWindow(QWidget& w)
{
    // Handles pending events first so the layout and repaint requests queued by a clock advance
    // are applied before the widget is rendered into the image.
    QCoreApplication::processEvents();
    return w.grab().toImage();
}
} // namespace

// Each test installs its own ManualClock, so timers and animations move only when the test calls
// advance; cleanup uninstalls it again.
class ScreenshotTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        _clock = std::make_shared<ManualClock>();
        Clock::install(_clock);
    }
    void cleanup() { Clock::install(nullptr); }

    void splash()
    {
        test::MemoryPlatform platform; // nothing stored: it would go on to the tag screen after 1 s
        Navigator nav;
        nav.resize(1280, 720);
        nav.push(new SplashScreen);
        nav.show();
        QVERIFY(QTest::qWaitForWindowExposed(&nav));
        // 200 ms is well short of the splash's one-second wait, so the grab still shows the splash
        // and not the screen that follows it.
        _clock->advance(200);
        const QImage shot = grabWindow(nav);
        QVERIFY(shot.save(shotPath(QStringLiteral("splash"))));
        // A pixel near the corner must be the dark page ground.
        QCOMPARE(QColor(shot.pixel(5, 5)), QColor(0xFF0D0A0A));
        // The mark's purple border sits in the middle column above the title.
        bool purple = false;
        // Walks the centre column from the top and stops at the first pixel of that exact colour;
        // one hit is enough to pass.
        for (int y = 0; y < shot.height() && !purple; ++y)
            purple = QColor(shot.pixel(shot.width() / 2, y)) == QColor(0xFF673AB7);
        QVERIFY(purple);
    }

    // Each row pairs a kind index, which picks the Toast call in the switch, with the fill the
    // card must show.
    void toasts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QColor>("fill");
        QTest::newRow("success") << 0 << Toast::kSuccessColor;
        QTest::newRow("error") << 1 << Toast::kErrorColor;
        QTest::newRow("warning") << 2 << Toast::kWarningColor;
        QTest::newRow("info") << 3 << Toast::kInfoColor;
    }
    void toasts()
    {
        QFETCH(int, kind);
        QFETCH(QColor, fill);
        Navigator nav;
        nav.resize(720, 400);
        auto* page = new QLabel(QStringLiteral("Страница"));
        page->setAlignment(Qt::AlignCenter);
        page->setStyleSheet(QStringLiteral("background: #0D0A0A; color: #777;"));
        nav.push(page);
        nav.show();
        QVERIFY(QTest::qWaitForWindowExposed(&nav));
        const QString text = QStringLiteral("Ошибка отправки: Exception: сервер недоступен, попробуйте ещё раз позже");
        switch (kind) {
        case 0: Toast::success(page, QStringLiteral("Сообщение закреплено")); break;
        case 1: Toast::error(page, text); break;
        case 2: Toast::warning(page, QStringLiteral("Вы не можете отправлять сообщения этому пользователю")); break;
        default: Toast::info(page, QStringLiteral("Скоро")); break;
        }
        // The entry animation plus one frame brings the card to rest before any further time
        // passes.
        _clock->advance(ToastWidget::kAnimationMs + AnimationController::kFrameMs);
        _clock->advance(1000); // a third of the time bar gone
        const QImage shot = grabWindow(nav);
        QVERIFY(shot.save(shotPath(QStringLiteral("toast-") + QString::fromLatin1(QTest::currentDataTag()))));
        // The fill is sampled 6 px inside the card's left edge at its vertical centre, and the
        // ground 8 px above and left of the card, so both the card's place and its colour are
        // checked.
        const QRect card = Toast::current()->cardRect();
        QCOMPARE(QColor(shot.pixel(card.left() + 6, card.center().y())), fill);
        QCOMPARE(QColor(shot.pixel(card.left() - 8, card.top() - 8)), QColor(0xFF0D0A0A));
        // Closes the toast and runs its exit animation through before the Navigator goes out of
        // scope.
        Toast::current()->closeButton()->click();
        _clock->advance(ToastWidget::kAnimationMs + AnimationController::kFrameMs);
    }

private:
    // The same instance is handed to Clock::install, so advancing it here moves the clock the
    // widgets read.
    std::shared_ptr<ManualClock> _clock;
};

QTEST_MAIN(ScreenshotTest)
#include "screenshot_test.moc"
