// Emoji as a signed-in user meets them, in a real window against a dev server: in the chat
// list's preview, in a message bubble and in the compose field they are drawn in colour, as
// in the emoji panel. Pictures land in <build>/screenshots.

#include "account_harness.h"

#include "screens/auth/login_screen.h"
#include "screens/chat/chat_screen.h"
#include "screens/chat/chat_screen_state.h"
#include "screens/chat/compose/composer.h"
#include "screens/chat/timeline/message_timeline.h"
#include "screens/home/home_desktop_screen.h"
#include "screens/home/home_screen.h"
#include "services/theme_service.h"
#include "toolkit/app_fonts.h"
#include "toolkit/app_theme.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLineEdit>
#include <QListView>
#include <QTest>

using namespace nelvik;
using namespace nelvik::app;
using nelvik::test::AccountHarness;

namespace {

// The yellow of the emoji faces; no text or surface colour of either theme comes near it.
int facePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A pixel counts as face yellow when red > 200, green > 150 and blue < 90. For example
            // (255, 200, 60) counts, while white (255, 255, 255) fails on blue.
            if (c.red() > 200 && c.green() > 150 && c.blue() < 90)
                ++count;
        }
    return count;
}

void save(const QImage& image, const QString& name)
{
    // Pictures go under $NELVIK_BUILD_DIR/screenshots; mkpath creates the folder when it is
    // missing.
    const QString dir = qEnvironmentVariable("NELVIK_BUILD_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    // On failure QVERIFY returns only from this helper; the test is still marked failed.
    QVERIFY(image.save(dir + QStringLiteral("/emoji_") + name + QStringLiteral(".png")));
}

} // namespace

class EmojiScreenshotTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips every row. The test needs the xcb platform and the colour
        // emoji font.
        if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb"))
            QSKIP("needs an X display (run inside tests/support/with-services.sh)");
        if (!QFontDatabase::hasFamily(QString::fromLatin1(AppFonts::kEmojiFamily)))
            QSKIP("the colour emoji font of scripts/setup-debian.sh is not installed");
        // Fonts are installed once for all rows, before any window exists.
        AppFonts::install();
    }

    void listBubbleAndComposeFieldInColour_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }
    void listBubbleAndComposeFieldInColour()
    {
        QFETCH(bool, dark);
        AccountHarness h;
        // Both rows use the first accent theme, so only dark or light differs between the
        // pictures.
        const AccentThemeData accent = ThemeService::allThemes().first();
        const AppTheme theme = dark ? AppTheme::dark(accent) : AppTheme::light(accent);
        // The palette is set for the whole application and on the window, and the style sheet on
        // the window only.
        QApplication::setPalette(theme.palette());
        h.window().setPalette(theme.palette());
        h.window().setStyleSheet(theme.styleSheet());
        // Waits until the window is exposed on the display before any picture is grabbed.
        QVERIFY(QTest::qWaitForWindowExposed(&h.window()));
        const QString alice = h.server().createUser("alice", "secret1", "Алиса", "alice@example.com");
        const QString bob = h.server().createUser("bob", "secret2", "Борис", "bob@example.com");
        const QString room = h.server().createRoom("direct", "", {alice, bob});
        // Bob's single message mixes several kinds of emoji, so the chat list preview and the
        // bubble both have faces to draw.
        h.server().insertMessages(room, bob, QJsonArray{QJsonObject{{"text", "Смешно 😂😀 👍🏽 🇷🇺 ❤️"}}});

        auto* login = h.show(new LoginScreen(QStringLiteral("alice")));
        AccountHarness::type(login, "passwordField", QStringLiteral("secret1"));
        AccountHarness::press(login, "loginButton");
        // Signing in against the server can be slow, so this wait allows 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(h.top<HomeScreen>(), 10000);
        auto* home = h.top<HomeScreen>()->findChild<HomeDesktopScreen*>();
        QTRY_VERIFY(!home->state().isLoading() && home->chatPane());
        // Removes the welcome toast so that it is not in the pictures.
        h.clearNotices();
        auto* chat = qobject_cast<ChatScreen*>(home->chatPane());
        QVERIFY(chat);
        // One message in the timeline means bob's message has loaded into the bubble list.
        QTRY_COMPARE(chat->state()->timeline().messages().size(), qsizetype(1));
        QLineEdit* compose = chat->composeField();
        compose->setText(QStringLiteral("Привет 😀 ❤️ 👩‍👩‍👧‍👦"));
        QCOMPARE(home->state().chats().size(), 1);
        QVERIFY(home->state().chats().first().lastMessage.contains(QStringLiteral("😂")));
        // Pictures are taken only once no transition, toast animation, image download or pending
        // timeline turn remains.
        QVERIFY(test::spinUntil([&] { return h.isSettled() && chat->state()->timeline().pendingTurns() == 0; }));
        save(h.window().grab().toImage(), dark ? QStringLiteral("dark") : QStringLiteral("light"));

        // Each area is grabbed on its own, so its yellow count cannot come from another area.
        const QImage list = home->chatList()->viewport()->grab().toImage();
        QVERIFY2(facePixels(list) > 30, "the chat list's preview shows the faces without colour");
        const QImage bubbles = chat->findChild<QWidget*>(QStringLiteral("messageList"))->grab().toImage();
        QVERIFY2(facePixels(bubbles) > 60, "the bubble shows the faces without colour");
        QVERIFY2(facePixels(compose->grab().toImage()) > 30, "the compose field shows the face without colour");
    }
};

QTEST_MAIN(EmojiScreenshotTest)
#include "emoji_screenshot_test.moc"
