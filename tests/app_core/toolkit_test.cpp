// The toolkit layer: navigation stack changes, pages and dialogs on their way out no longer
// shown to their guards, overlays answered without nested event loops (dialogs,
// confirmations, sheets, menus), the snack bar's 4 s, and the image loader.

#include "nelvik/test/await.h"

#include "toolkit/animation_controller.h"
#include "toolkit/bottom_sheet.h"
#include "toolkit/confirm_dialog.h"
#include "toolkit/image_loader.h"
#include "toolkit/localization.h"
#include "toolkit/modal_dialog.h"
#include "toolkit/navigator.h"
#include "toolkit/network_image.h"
#include "toolkit/popup_menu.h"
#include "toolkit/snack_bar.h"
#include "widgets/toast/toast.h"
#include "widgets/toast/toast_widget.h"

#include "devserver_fixture.h"

#include "nelvik/core/awaitables.h"
#include "nelvik/core/clock.h"
#include "nelvik/core/guard.h"

#include <QApplication>
#include <QBuffer>
#include <QImageWriter>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace nelvik;
using namespace nelvik::app;

namespace {
// Creates an unparented page identified only by its object name; pages that leave the stack are
// deleted after their transition.
QWidget* page(const QString& name)
{
    auto* w = new QWidget;
    w->setObjectName(name);
    return w;
}

// Lists page names in stack order, bottom first, so pushing a and b onto home reads home, a, b.
QStringList names(const Navigator& nav)
{
    QStringList out;
    for (QWidget* p : nav.pages())
        out << p->objectName();
    return out;
}

// A screen's operation as the house rule has it: the write is the operation's own, and what
// the screen shows changes only when its guard says it is still shown.
constexpr int kAnswerMs = 100; // well inside the 300 ms slide-out
// The guard is taken before the suspension so it reflects whether the label is still shown when
// the answer arrives; the counter is bumped unconditionally, so a test can tell the operation ran
// even when label and toast stay untouched.
Task<void> operation(QLabel* shown, std::shared_ptr<int> writes)
{
    Guard guard(shown);
    co_await delay(kAnswerMs);
    ++*writes;
    if (!guard)
        co_return;
    shown->setText(QStringLiteral("changed"));
    Toast::success(shown, QStringLiteral("changed"));
}

// Each way the labelled widget can stop being the visible one; the data rows pair each with
// whether its guard should still report it shown.
enum class Leave { CoveredByPush, Pop, Replace, ReplaceAll, DialogDismissed };

// Encodes an 8 by 6 red picture in the given format, so decoding it must give back an 8 by 6 first
// frame.
QByteArray encoded(const char* format)
{
    QImage image(8, 6, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return bytes;
}
} // namespace

// Each test starts with a fresh manual clock and a 640 by 480 navigator showing one home page, so
// slides, timers and the snack bar move only when a test advances the clock.
class ToolkitTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // The clock is installed before the navigator is built so its transitions read the manual
        // clock.
        _clock = std::make_shared<ManualClock>();
        Clock::install(_clock);
        _nav = std::make_unique<Navigator>();
        _nav->resize(640, 480);
        _nav->push(page("home"));
        _nav->show();
        QVERIFY(QTest::qWaitForWindowExposed(_nav.get()));
    }
    void cleanup()
    {
        // The navigator goes first and its deferred deletions are flushed while the manual clock
        // is still installed; the clock is removed last.
        _nav.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Clock::install(nullptr);
    }

    void stackChanges()
    {
        QPointer<QWidget> home = _nav->top();
        _nav->push(page("a"));
        _nav->push(page("b"));
        QCOMPARE(names(*_nav), QStringList({"home", "a", "b"}));
        // replace swaps only the top page, b for c, and keeps the rest of the stack.
        _nav->replace(page("c"));
        QCOMPARE(names(*_nav), QStringList({"home", "a", "c"}));
        QVERIFY(_nav->pop());
        QCOMPARE(names(*_nav), QStringList({"home", "a"}));
        // replaceAll drops every page at once; with one page left canPop is false and pop refuses.
        _nav->replaceAll(page("only"));
        QCOMPARE(names(*_nav), QStringList({"only"}));
        QVERIFY(!_nav->canPop());
        QVERIFY(!_nav->pop());
        // Pages that left are deleted once the transition is over.
        _clock->advance(Navigator::kTransitionMs + AnimationController::kFrameMs);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!home);
        QCOMPARE(_nav->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
        QVERIFY(!_nav->isAnimating());
        QCOMPARE(_nav->top()->geometry(), _nav->rect());
    }

    void pageSlidesIn()
    {
        _nav->push(page("next"));
        QVERIFY(_nav->isAnimating());
        // Part way into the slide the new page sits between the right edge and its final place, so
        // it enters from the right.
        _clock->advance(48);
        const int x = _nav->top()->x();
        QVERIFY(x > 0 && x < _nav->width());
        _clock->advance(Navigator::kTransitionMs);
        QCOMPARE(_nav->top()->x(), 0);
        QVERIFY(!_nav->pages().first()->isVisible()); // the page beneath is hidden once covered
    }

    void leavingPageIsNoLongerShown_data()
    {
        // Only a page covered by a newly pushed one still counts as shown; popping, replacing,
        // clearing the stack or dismissing a dialog all make its guard report it gone.
        QTest::addColumn<Leave>("leave");
        QTest::addColumn<bool>("shown");
        QTest::newRow("covered by a pushed page") << Leave::CoveredByPush << true;
        QTest::newRow("pop") << Leave::Pop << false;
        QTest::newRow("replace") << Leave::Replace << false;
        QTest::newRow("replace the whole stack") << Leave::ReplaceAll << false;
        QTest::newRow("dialog dismissed") << Leave::DialogDismissed << false;
    }
    void leavingPageIsNoLongerShown()
    {
        QFETCH(Leave, leave);
        QFETCH(bool, shown);
        auto* label = new QLabel(QStringLiteral("before"));
        ModalDialog* dialog = nullptr;
        // In the dialog case the label is the dialog's content; otherwise it sits on a pushed
        // screen whose own slide-in is run to its end first, so only the leave under test is in
        // flight.
        if (leave == Leave::DialogDismissed) {
            dialog = ModalDialog::open(_nav.get(), label);
        } else {
            auto* screen = page("screen");
            label->setParent(screen);
            _nav->push(screen);
            _clock->advance(Navigator::kTransitionMs + AnimationController::kFrameMs);
        }
        QPointer<QLabel> alive(label);
        auto writes = std::make_shared<int>(0);
        // The detached operation suspends for kAnswerMs, so the leave below happens before its
        // answer.
        operation(label, writes).detach();
        switch (leave) {
        case Leave::CoveredByPush: _nav->push(page("above")); break;
        case Leave::Pop: QVERIFY(_nav->pop()); break;
        case Leave::Replace: _nav->replace(page("next")); break;
        case Leave::ReplaceAll: _nav->replaceAll(page("only")); break;
        case Leave::DialogDismissed: dialog->dismiss(); break;
        }
        // The answer arrives while the page slides out (or the dialog awaits its deletion).
        _clock->advance(kAnswerMs);
        // At 100 ms the widget still exists and the write has landed once, yet text and toast
        // change only when the guard still reports the widget shown.
        QVERIFY(alive);
        QCOMPARE(*writes, 1);
        QCOMPARE(alive->text(), shown ? QStringLiteral("changed") : QStringLiteral("before"));
        QCOMPARE(Toast::current() != nullptr, shown);
        // After the rest of the slide-out and the deferred deletions, a widget that left is
        // deleted, while a covered one stays.
        _clock->advance(Navigator::kTransitionMs);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(bool(alive), shown);
    }

    void pagePutBackIsShownAgain()
    {
        // A page that leaves and comes back before its slide-out has ended is shown again.
        QWidget* home = _nav->top();
        QWidget* next = page("next");
        _nav->push(next);
        // Going back to home takes next off the stack just as its slide began; the guard reports
        // next gone and home shown at once, without waiting for the animation.
        _nav->replaceAll(home);
        QVERIFY(!Guard::isShown(next));
        QVERIFY(Guard::isShown(home));
        _nav->push(next);
        QVERIFY(Guard::isShown(next));
    }

    void navigatorOfFindsTheNearestOrTheRoot()
    {
        auto* inner = new QWidget(_nav->top());
        QCOMPARE(Navigator::of(inner), _nav.get());
        QWidget loose;
        // A widget outside any navigator gets nullptr until a root is set, and the root after
        // that.
        QCOMPARE(Navigator::of(&loose), nullptr);
        Navigator::setRoot(_nav.get());
        QCOMPARE(Navigator::of(&loose), _nav.get());
        // The root is static state, so it is cleared to keep it out of the other tests.
        Navigator::setRoot(nullptr);
    }

    void dialogAnswersItsAwaiter()
    {
        auto* content = new QPushButton(QStringLiteral("OK"));
        // show() returns a task and places the dialog in the navigator's overlay right away, which
        // is how the test finds it.
        auto task = ModalDialog::show(_nav->top(), content);
        auto* dialog = _nav->overlay()->entriesOf<ModalDialog>().value(0);
        QVERIFY(dialog);
        QCOMPARE(dialog->geometry(), _nav->rect()); // the barrier covers the window
        // ModalDialog::of finds the dialog from its content; done(42) completes the task with 42
        // as a QVariant.
        QObject::connect(content, &QPushButton::clicked, content, [content] { ModalDialog::of(content)->done(42); });
        content->click();
        QCOMPARE(test::await(std::move(task)).toInt(), 42);
        QVERIFY(_nav->overlay()->entriesOf<ModalDialog>().isEmpty());
    }

    void barrierDismisses_data()
    {
        QTest::addColumn<bool>("dismissible");
        QTest::newRow("dismissible") << true;
        QTest::newRow("not dismissible") << false;
    }
    void barrierDismisses()
    {
        QFETCH(bool, dismissible);
        auto* dialog = ModalDialog::open(_nav->top(), new QLabel(QStringLiteral("текст")), {.barrierDismissible = dismissible});
        QSignalSpy finished(dialog, &ModalDialog::finished);
        // A click at 2,2 lands on the barrier; a dismissible barrier finishes the dialog once,
        // with an invalid value as its answer.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(finished.count(), dismissible ? 1 : 0);
        if (dismissible)
            QVERIFY(!finished.first().first().isValid());
        // Clicks on the card never dismiss.
        if (!dismissible) {
            QTest::mouseClick(dialog, Qt::LeftButton, {}, dialog->card()->geometry().center());
            QCOMPARE(finished.count(), 0);
            // The non-dismissible dialog is closed by hand with done() and no value.
            dialog->done();
        }
    }

    void confirmDialog_data()
    {
        QTest::addColumn<QString>("answer"); // button name, or "" for the barrier
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("confirm") << ConfirmDialog::kConfirmButtonName << true;
        QTest::newRow("cancel") << ConfirmDialog::kCancelButtonName << false;
        // Dismissing through the barrier answers false, the same as cancel.
        QTest::newRow("dismissed") << "" << false;
    }
    void confirmDialog()
    {
        QFETCH(QString, answer);
        QFETCH(bool, confirmed);
        // No cancel text is passed, so the cancel button shows the default label checked below;
        // the title goes to the label named confirmTitle.
        auto task = ConfirmDialog::ask(_nav->top(), {.title = QStringLiteral("Удалить сообщение?"),
                                                     .text = QStringLiteral("Это действие нельзя отменить"),
                                                     .confirmText = QStringLiteral("Удалить")});
        auto* dialog = _nav->overlay()->entriesOf<ModalDialog>().value(0);
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("confirmTitle"))->text(), QStringLiteral("Удалить сообщение?"));
        QCOMPARE(dialog->findChild<QPushButton*>(ConfirmDialog::kCancelButtonName)->text(), QStringLiteral("Отмена"));
        if (answer.isEmpty())
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(1, 1));
        else
            dialog->findChild<QPushButton*>(answer)->click();
        QCOMPARE(test::await(std::move(task)), confirmed);
    }

    void dialogGoneWithItsWindowCountsAsDismissed()
    {
        auto task = ModalDialog::show(_nav->top(), new QLabel(QStringLiteral("x")));
        // Destroying the navigator with the dialog open must finish the task with an invalid value
        // rather than leave it pending until the await timeout throws.
        _nav.reset();
        QVERIFY(!test::await(std::move(task)).isValid());
    }

    void popupMenu_data()
    {
        QTest::addColumn<bool>("choose");
        QTest::newRow("an entry") << true;
        QTest::newRow("a click elsewhere") << false;
    }
    void popupMenu()
    {
        QFETCH(bool, choose);
        // The second item passes an empty value and two more fields set to red; the answer is the
        // id string of the chosen item.
        const QList<PopupMenuItem> items{{"copy", QStringLiteral("Копировать")}, {"delete", QStringLiteral("Удалить"), {}, Qt::red, Qt::red}};
        // Near the bottom right corner: the menu moves inside the window.
        auto task = PopupMenu::show(_nav->top(), _nav->mapToGlobal(QPoint(630, 470)), items);
        auto* menu = _nav->overlay()->entriesOf<PopupMenu>().value(0);
        QVERIFY(menu);
        // The anchor at 630,470 is 10 pixels from the right and bottom edges of the 640 by 480
        // window, so the panel has to be shifted back to lie fully within the navigator.
        QVERIFY(_nav->rect().contains(menu->panel()->geometry()));
        const auto rows = menu->findChildren<QWidget*>(PopupMenu::kItemName);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(1)->property("label").toString(), QStringLiteral("Удалить"));
        if (choose)
            QTest::mouseClick(rows.at(1), Qt::LeftButton);
        else
            QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(3, 3));
        // The answer is an optional: the chosen item's id, or empty after a click outside the
        // panel.
        const auto value = test::await(std::move(task));
        QCOMPARE(value.has_value(), choose);
        if (choose)
            QCOMPARE(*value, QStringLiteral("delete"));
        QVERIFY(_nav->overlay()->entriesOf<PopupMenu>().isEmpty()); // closed before the answer
    }

    void bottomSheetSlidesUpAndAnswers()
    {
        auto* tile = new QPushButton(QStringLiteral("Фото"));
        auto task = BottomSheet::show(_nav->top(), tile, {.height = 280});
        auto* sheet = _nav->overlay()->entriesOf<BottomSheet>().value(0);
        // After the slide time plus a frame the sheet is fully up: at 640 by 480 it spans QRect(0,
        // 200, 640, 280), full width against the bottom edge.
        _clock->advance(BottomSheet::kSlideMs + AnimationController::kFrameMs);
        QCOMPARE(sheet->sheet()->geometry(), QRect(0, _nav->height() - 280, _nav->width(), 280));
        QObject::connect(tile, &QPushButton::clicked, tile, [tile] { BottomSheet::of(tile)->done(QStringLiteral("photo")); });
        tile->click();
        QCOMPARE(test::await(std::move(task)).toString(), QStringLiteral("photo"));
        // The answer comes before the slide down; the overlay entry is removed only once that
        // second slide has run.
        _clock->advance(BottomSheet::kSlideMs + AnimationController::kFrameMs);
        QVERIFY(_nav->overlay()->entriesOf<BottomSheet>().isEmpty());
    }

    void snackBarFourSecondsAtTheBottom()
    {
        SnackBar* first = SnackBar::show(_nav->top(), QStringLiteral("Введите тег"));
        QCOMPARE(first->text(), QStringLiteral("Введите тег"));
        // The bar's bottom edge must lie within 16 pixels of the window's bottom, at y 464 or
        // lower.
        QVERIFY(first->geometry().bottom() >= _nav->height() - 16);
        _clock->advance(1000);
        // A second bar shown 1000 ms later replaces the first, which is marked removed.
        SnackBar* second = SnackBar::show(_nav->top(), QStringLiteral("Тэг скопирован"));
        QCOMPARE(SnackBar::current(), second);
        QVERIFY(first->isRemoved());
        // The duration counts from the second show: one millisecond short of kDurationMs it is
        // still current, and the last millisecond clears it, 1000 ms after the first bar would
        // have ended.
        _clock->advance(SnackBar::kDurationMs - 1);
        QCOMPARE(SnackBar::current(), second);
        _clock->advance(1);
        QVERIFY(!SnackBar::current());
    }

    void imageLoader()
    {
        test::DevServer server;
        auto& loader = ImageLoader::instance();
        // The loader is one process-wide instance, so it is cleared first and request counts are
        // read as differences from before.
        loader.clear();
        const QUrl gif(server.defaultGifUrl());
        // Two views of one URL at once: one download.
        server.clearRequestLog();
        const int before = loader.requestCount();
        // Both loads start before either is awaited; they share one request and resolve to the
        // very same decoded object.
        auto a = loader.load(gif);
        auto b = loader.load(gif);
        const auto first = test::await(std::move(a));
        const auto second = test::await(std::move(b));
        QCOMPARE(first.get(), second.get());
        QCOMPARE(loader.requestCount() - before, 1);
        QVERIFY(first->animated);
        QVERIFY(first->frameCount > 1);
        QCOMPARE(first->format, QByteArray("gif"));
        QCOMPARE(loader.cached(gif).get(), first.get());
        // A further load after the first has finished is served from the cache and adds no
        // request.
        test::await(loader.load(gif)); // from the cache
        QCOMPARE(loader.requestCount() - before, 1);

        // A view shows loading, then the picture; a missing one gets the error state.
        NetworkImage view;
        QSignalSpy states(&view, &NetworkImage::stateChanged);
        // With the cache cleared, setUrl must fetch again, so the view reports Loading at once and
        // Ready only after the event loop has run, which QTRY_COMPARE spins.
        loader.clear();
        view.setUrl(gif);
        QCOMPARE(view.state(), NetworkImage::State::Loading);
        QTRY_COMPARE(view.state(), NetworkImage::State::Ready);
        QVERIFY(view.isAnimated());
        QVERIFY(!view.currentFrame().isNull());
        QUrl missing = server.baseUrl();
        missing.setPath(QStringLiteral("/storage/v1/object/public/avatars/none.png"));
        view.setUrl(missing);
        QTRY_COMPARE(view.state(), NetworkImage::State::Error);
    }

    void imageLoaderRefuses_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("file") << QUrl("file:///etc/passwd");
        QTest::newRow("ftp") << QUrl("ftp://example.org/a.png");
        QTest::newRow("data") << QUrl("data:image/png;base64,AAAA");
        QTest::newRow("no host") << QUrl("http:///a.png");
    }
    void imageLoaderRefuses()
    {
        QFETCH(QUrl, url);
        // Each refused URL throws Error and the request count is unchanged, so the refusal comes
        // before any request goes out.
        const int before = ImageLoader::instance().requestCount();
        QVERIFY_THROWS_EXCEPTION(Error, test::await(ImageLoader::instance().load(url)));
        QCOMPARE(ImageLoader::instance().requestCount(), before);
    }

    void decodesStillFormatsAndRefusesGarbage()
    {
        // Still formats decode to an unanimated image whose first frame keeps the 8 by 6 size.
        for (const char* format : {"png", "jpeg", "webp"}) {
            const auto image = ImageLoader::decode(encoded(format));
            QCOMPARE(image->firstFrame.size(), QSize(8, 6));
            QVERIFY(!image->animated);
        }
        // Bytes that are not an image throw Error rather than yield an empty image.
        QVERIFY_THROWS_EXCEPTION(Error, ImageLoader::decode(QByteArray("<html>not an image</html>")));
    }

    void cacheStaysWithinItsBudget()
    {
        auto& loader = ImageLoader::instance();
        loader.clear();
        test::DevServer server;
        const QUrl gif(server.defaultGifUrl());
        const auto image = test::await(loader.load(gif));
        // A budget one byte below the image's data size evicts it, leaving nothing cached.
        loader.setCacheBudget(image->data.size() - 1);
        QCOMPARE(loader.cachedCount(), 0);
        // The default budget is put back because the loader instance outlives this test.
        loader.setCacheBudget(ImageLoader::kDefaultCacheBudget);
    }

    void russianStandardTexts()
    {
        // After installRussian the default QLocale is Russian and Qt's own texts, such as the
        // platform theme's cancel and the file dialog's open, come back translated.
        QVERIFY(Localization::installRussian());
        QCOMPARE(QLocale().language(), QLocale::Russian);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Open"), QStringLiteral("Открыть"));
        QCOMPARE(Localization::supportedLocales(), QStringList({"ru", "en"}));
    }

private:
    // _clock is shared so Clock can hold it while installed; _nav is owned here so cleanup and the
    // dialog test can destroy it on purpose.
    std::shared_ptr<ManualClock> _clock;
    std::unique_ptr<Navigator> _nav;
};

QTEST_MAIN(ToolkitTest)
#include "toolkit_test.moc"
