// The main window at its smallest, against a dev server of the test's own, in a real window:
// the window cannot be made smaller than the app's minimum, every screen is laid out there
// without parts sticking out or overlapping, and every text field has room for its glyphs
// whole. The same program runs again at 125 % scaling. Pictures land in <build>/screenshots.

#include "account_harness.h"

#include "main/my_app.h"
#include "screens/auth/auth_screen.h"
#include "screens/auth/login_screen.h"
#include "screens/auth/register_screen.h"
#include "screens/chat/chat_screen.h"
#include "screens/chat/chat_screen_state.h"
#include "screens/chat/compose/composer.h"
#include "screens/chat/timeline/message_timeline.h"
#include "screens/home/home_desktop_screen.h"
#include "screens/home/home_screen.h"
#include "services/theme_service.h"
#include "toolkit/app_fonts.h"
#include "toolkit/app_theme.h"
#include "toolkit/overlay.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionFrame>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace nelvik;
using namespace nelvik::app;
using nelvik::test::AccountHarness;

namespace {

// Shows each account screen and the signed-in home screen in a real window held at
// MyApp::kMinimumSize and checks the layout by geometry. layoutFaults walks every visible widget
// with a layout and reports children that stick out, overlap a layout sibling or are narrower than
// their minimumSizeHint; clippedFields compares each visible line edit's text area with one line
// of its font. init builds a harness with the dark theme, the window at the minimum, and users,
// rooms and messages on the server; each test shows a screen, saves a screenshot once the harness
// is settled and runs both checks through checkLayout. windowKeepsTheMinimum checks apart that a
// host window holding MyApp cannot be shrunk below the minimum, and every test is skipped unless
// the platform is xcb.
bool insideOverlay(const QWidget* widget)
{
    // Walks up from the widget itself through each parent; an OverlayEntry on the way means the
    // widget belongs to an overlay entry rather than to the page.
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (qobject_cast<const OverlayEntry*>(w))
            return true;
    return false;
}

// Collects the visible widgets a layout places, descending into nested layouts so widgets of
// sub-layouts are compared as one group; spacers and hidden widgets are left out.
void widgetsOf(QLayout* layout, QList<QWidget*>& out)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* w = item->widget(); w && w->isVisible())
            out << w;
        else if (QLayout* inner = item->layout())
            widgetsOf(inner, out);
    }
}

// Object name when set, else the class name, so fault messages stay readable for unnamed widgets.
QString nameOf(const QWidget* w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// Parts that stick out of their parent, overlap a sibling of their layout, or are squeezed
// below the width their text needs (a label or button cut short).
QStringList layoutFaults(QWidget* root)
{
    QStringList faults;
    // findChildren is recursive, so with root prepended every widget under the page is a candidate
    // parent.
    QList<QWidget*> parents = root->findChildren<QWidget*>();
    parents.prepend(root);
    for (QWidget* parent : parents) {
        // Skips hidden widgets, widgets without a layout, and those inside an overlay entry, whose
        // placement belongs to the overlay.
        if (!parent->isVisible() || !parent->layout() || insideOverlay(parent))
            continue;
        QList<QWidget*> items;
        widgetsOf(parent->layout(), items);
        for (int i = 0; i < items.size(); ++i) {
            QWidget* a = items.at(i);
            // Widgets of nested layouts are still children of parent, so their geometry and
            // parent->rect() share one coordinate system and need no mapping.
            if (!parent->rect().contains(a->geometry()))
                faults << QStringLiteral("%1 sticks out of %2").arg(nameOf(a), nameOf(parent));
            // Each pair i<j is tested once, so an overlap is reported once.
            for (int j = i + 1; j < items.size(); ++j)
                if (a->geometry().intersects(items.at(j)->geometry()))
                    faults << QStringLiteral("%1 overlaps %2").arg(nameOf(a), nameOf(items.at(j)));
            // Only labels and buttons get the width check, and those with an Ignored horizontal
            // policy are exempt.
            const bool textual = qobject_cast<QLabel*>(a) || qobject_cast<QAbstractButton*>(a);
            // A label 80 px wide with a minimum hint of 95 is reported as "80 px of the 95 it
            // needs".
            if (textual && a->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored
                && a->width() < a->minimumSizeHint().width())
                faults << QStringLiteral("%1 is %2 px of the %3 it needs")
                              .arg(nameOf(a))
                              .arg(a->width())
                              .arg(a->minimumSizeHint().width());
        }
    }
    return faults;
}

// Fields whose text area is lower than a line of their font: the bottoms of "q", "j", "р"
// (and, with less room still, the tops of capitals) are cut off.
QStringList clippedFields(QWidget* root)
{
    QStringList faults;
    for (QLineEdit* edit : root->findChildren<QLineEdit*>()) {
        if (!edit->isVisible())
            continue;
        // The option carries the field's contents rect, its frame width (zero without a frame) and
        // the sunken state, from which the style works out the text area.
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.rect = edit->contentsRect();
        option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
        option.midLineWidth = 0;
        option.state |= QStyle::State_Sunken;
        // Text margins set on the edit are taken off the style's rectangle as well.
        const QRect text =
            edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit).marginsRemoved(edit->textMargins());
        const QFontMetrics metrics = edit->fontMetrics();
        // An empty field is measured by its placeholder; displayText gives what a password field
        // shows.
        const QString shown = edit->text().isEmpty() ? edit->placeholderText() : edit->displayText();
        // The taller of the font's line height and the shown text's box: a 17 px line with glyphs
        // reaching 19 px needs 19, so an 18 px text area is reported.
        const int needed = std::max(metrics.height(), metrics.boundingRect(shown).height());
        if (text.height() < needed)
            faults << QStringLiteral("%1: %2 px for a line of %3 px").arg(nameOf(edit)).arg(text.height()).arg(needed);
    }
    return faults;
}

} // namespace

class MinimumSizeTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<AccountHarness> h;

    // Waits until the harness is settled so the picture shows the finished state, then writes
    // window_<name>.png, adding _125 whenever QT_SCALE_FACTOR is set so the scaled run keeps its
    // own files.
    void save(const QString& name)
    {
        QVERIFY(test::spinUntil([&] { return h->isSettled(); }));
        const QString dir = qEnvironmentVariable("NELVIK_BUILD_DIR") + QStringLiteral("/screenshots");
        // mkpath also succeeds when the directory exists already.
        QDir().mkpath(dir);
        const QString scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? QStringLiteral("_125") : QString();
        QVERIFY(h->window().grab().save(dir + QStringLiteral("/window_") + name + scale + QStringLiteral(".png")));
    }

    // Asserts first that the window is still exactly at the minimum, so a page that grew the
    // window cannot pass; each check then fails with all its faults in one message.
    void checkLayout(QWidget* page)
    {
        QCOMPARE(h->window().size(), MyApp::kMinimumSize);
        const QStringList faults = layoutFaults(page);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
        const QStringList fields = clippedFields(page);
        QVERIFY2(fields.isEmpty(), qPrintable(fields.join(QStringLiteral("; "))));
    }

    // Signs in with real field and button presses and returns the desktop home once its state
    // stops loading and a chat pane exists, or null after 10 s at either wait, which the caller
    // verifies.
    HomeDesktopScreen* signInAsAlice()
    {
        auto* login = h->show(new LoginScreen(QStringLiteral("alice")));
        AccountHarness::type(login, "passwordField", QStringLiteral("secret1"));
        AccountHarness::press(login, "loginButton");
        if (!QTest::qWaitFor([&] { return h->top<HomeScreen>() != nullptr; }, 10000))
            return nullptr;
        auto* home = h->top<HomeScreen>()->findChild<HomeDesktopScreen*>();
        if (!QTest::qWaitFor([&] { return !home->state().isLoading() && home->chatPane(); }, 10000))
            return nullptr;
        return home;
    }

private slots:
    // Runs once before all tests: without xcb every test is skipped, and the app fonts are
    // installed so measured text uses them.
    void initTestCase()
    {
        if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb"))
            QSKIP("needs an X display (run inside tests/support/with-services.sh)");
        AppFonts::install();
    }

    void init()
    {
        h = std::make_unique<AccountHarness>();
        // Palette and style sheet are set before any screen is shown, so the measured layout is
        // the themed one.
        const AppTheme theme = AppTheme::dark(ThemeService::allThemes().first());
        QApplication::setPalette(theme.palette());
        h->window().setPalette(theme.palette());
        h->window().setStyleSheet(theme.styleSheet());
        // Each checkLayout asserts the window is still at this size.
        h->window().resize(MyApp::kMinimumSize);
        QVERIFY(QTest::qWaitForWindowExposed(&h->window()));
        // Two direct rooms and a group: bob's room carries six messages, the group two, and the
        // third user's very long display name feeds the cut-short header case.
        const QString alice = h->server().createUser("alice", "secret1", "Алиса", "alice@example.com");
        const QString bob = h->server().createUser("bob", "secret2", "Борис", "bob@example.com");
        const QString direct = h->server().createRoom("direct", "", {alice, bob});
        const QString group = h->server().createRoom("group", "Команда проекта", {alice, bob});
        h->server().insertMessages(group, bob, 2, "Созвон в пятницу, ");
        h->server().insertMessages(direct, bob, 6, "Привет! Как дела? Что нового на этой неделе? ");
        const QString long_ = h->server().createUser("kostya", "secret3", "Константин Константинопольский-Задунайский",
                                                     "kostya@example.com");
        const QString far = h->server().createRoom("direct", "", {alice, long_});
        h->server().insertMessages(far, long_, 1, "Давно не виделись ");
    }
    void cleanup() { h.reset(); }

    void windowKeepsTheMinimum()
    {
        // The root object in a window as the host holds it: a layout around the engine's view.
        QWidget host;
        auto* hostLayout = new QVBoxLayout(&host);
        hostLayout->setContentsMargins(0, 0, 0, 0);
        auto* view = new QWidget(&host);
        auto* viewLayout = new QVBoxLayout(view);
        viewLayout->setContentsMargins(0, 0, 0, 0);
        hostLayout->addWidget(view);
        // MyApp sits inside two nested zero-margin layouts; its minimum size has to pass up
        // through both to the host window.
        viewLayout->addWidget(new MyApp(view));
        host.resize(1280, 720);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The test passes only if the requested 420×400 is raised to kMinimumSize in both
        // directions.
        host.resize(420, 400);
        QTRY_COMPARE(host.size(), MyApp::kMinimumSize);
        QCOMPARE(host.minimumSize(), MyApp::kMinimumSize);
        host.close();
        // Sets the harness's navigator back as Navigator's root after the MyApp built here.
        Navigator::setRoot(&h->navigator());
    }

    void accountScreens_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::newRow("tag") << "tag";
        QTest::newRow("sign-in with the password shown") << "login";
        QTest::newRow("registration, profile") << "register1";
        QTest::newRow("registration, security") << "register2";
    }
    void accountScreens()
    {
        QFETCH(QString, screen);
        QWidget* page = nullptr;
        if (screen == QLatin1String("tag")) {
            page = h->show(new AuthScreen);
            // Capitals together with descenders, so both glyph tops and bottoms count in
            // clippedFields.
            AccountHarness::type(page, "tagField", QStringLiteral("qZJ5jwnQSF"));
        } else if (screen == QLatin1String("login")) {
            page = h->show(new LoginScreen(QStringLiteral("alice")));
            AccountHarness::type(page, "passwordField", QStringLiteral("qZJ5jwnQSF"));
            // With the password shown, the field is measured on its real glyphs rather than on
            // mask characters.
            AccountHarness::press(page, "eyeButton");
            QCOMPARE(page->findChild<QLineEdit*>(QStringLiteral("passwordField"))->echoMode(), QLineEdit::Normal);
        } else {
            page = h->show(new RegisterScreen(QStringLiteral("eve")));
            if (screen == QLatin1String("register2")) {
                AccountHarness::type(page, "nameField", QStringLiteral("Ева"));
                AccountHarness::type(page, "emailField", QStringLiteral("eve@example.com"));
                AccountHarness::type(page, "phoneField", QStringLiteral("+79991234567"));
                // With a valid profile the main button moves the registration to its second step.
                AccountHarness::press(page, "mainButton");
                QTRY_VERIFY(page->findChild<QLineEdit*>(QStringLiteral("passwordField"))->isVisible());
            }
        }
        save(screen);
        checkLayout(page);
    }

    void homeWithAConversation()
    {
        HomeDesktopScreen* home = signInAsAlice();
        QVERIFY(home);
        h->clearNotices();
        // Selects bob's direct chat, listed by his display name, unless it is already the selected
        // one.
        for (const Chat& c : home->state().chats())
            if (c.name == QStringLiteral("Борис") && home->state().selectedChat()->id != c.id)
                home->state().onChatSelected(c);
        // The chat names go into the failure message, so a missing chat shows which ones were
        // there.
        QStringList names;
        for (const Chat& c : home->state().chats())
            names << c.name;
        QTRY_VERIFY2(home->chatPane() && home->state().selectedChat()->name == QStringLiteral("Борис"),
                     qPrintable(names.join(QLatin1Char(','))));
        auto* chat = qobject_cast<ChatScreen*>(home->chatPane());
        QVERIFY(chat);
        QTRY_VERIFY(!chat->state()->timeline().isLoading());
        save(QStringLiteral("home"));
        checkLayout(home);
        // The header shows a short name whole.
        auto* title = chat->findChild<QLabel*>(QStringLiteral("chatTitle"));
        // A short title gets at least its preferred width.
        QVERIFY(title->width() >= title->sizeHint().width());

        // With the emoji panel open and a reply pending, the conversation is at its tallest.
        chat->state()->composer()._replyToMessage(chat->state()->timeline().messages().first());
        // A real click on the emoji button, with the reply started just above, lays out the reply
        // preview and the panel together.
        chat->findChild<QToolButton*>(QStringLiteral("emojiButton"))->click();
        QTRY_VERIFY(chat->findChild<QWidget*>(QStringLiteral("emojiPanel"))->isVisible());
        save(QStringLiteral("home_reply_and_panel"));
        checkLayout(home);

        // A name too long for the header is cut short; the header's buttons keep their places.
        for (const Chat& c : home->state().chats())
            if (c.name.startsWith(QStringLiteral("Константин")))
                home->state().onChatSelected(c);
        // Selecting another chat puts a new ChatScreen in the pane, which the wait detects.
        QTRY_VERIFY(home->chatPane() && home->chatPane() != chat);
        auto* far = qobject_cast<ChatScreen*>(home->chatPane());
        QTRY_VERIFY(!far->state()->timeline().isLoading());
        save(QStringLiteral("home_long_name"));
        checkLayout(home);
        auto* longTitle = far->findChild<QLabel*>(QStringLiteral("chatTitle"));
        QCOMPARE(longTitle->text(), QStringLiteral("Константин Константинопольский-Задунайский"));
        // Narrower than its preferred width shows the long name was cut short.
        QVERIFY(longTitle->width() < longTitle->sizeHint().width());
    }
};

// QTEST_MAIN creates the QApplication; the moc include supplies Q_OBJECT's code for this class.
QTEST_MAIN(MinimumSizeTest)
#include "minimum_size_test.moc"
