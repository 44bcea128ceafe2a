// The whole conversation screen in a real window against a dev server: header, pinned banner,
// list, reply preview, compose bar and the emoji panel, and the blocked direct conversation
// with its unblock bar. The pictures land in <build>/screenshots.

#include "chat_harness.h"

#include "nelvik/backend/backend_client.h"
#include "screens/chat/pins/pinned_banner_widget.h"
#include "screens/chat/compose/text_controller.h"
#include "services/chat_service.h"

#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace nelvik;
using namespace nelvik::app;
using nelvik::test::ChatHarness;
using nelvik::test::await;
using nelvik::test::spinUntil;

namespace {
// Waits for the navigator to stop animating so the grab shows the settled screen, then saves the
// window as a PNG under the screenshots folder of NELVIK_BUILD_DIR, creating that folder if it is
// missing.
void save(ChatHarness& h, const QString& name)
{
    QVERIFY(spinUntil([&] { return !h.navigator().isAnimating(); }));
    QWidget& window = h.window();
    const QString dir = qEnvironmentVariable("NELVIK_BUILD_DIR") + "/screenshots";
    QDir().mkpath(dir);
    QVERIFY(window.grab().save(dir + "/" + name + ".png"));
}
} // namespace

class ScreenScreenshotTest : public QObject {
    Q_OBJECT
private slots:
    void groupWithPinsReplyAndPanel();
    void blockedDirectConversation();
};

void ScreenScreenshotTest::groupWithPinsReplyAndPanel()
{
    ChatHarness h;
    const Chat chat = h.groupChat();
    QJsonArray rows;
    // The two text rows go through the server's encryptText, while the file row below stores its
    // caption as it is, next to the file fields.
    rows.append(QJsonObject{{"profile_id", h.peer().id}, {"encrypted_content", h.server().encryptText("Всем привет! Завтра созвон в 10:00")}});
    rows.append(QJsonObject{{"profile_id", h.me().id}, {"encrypted_content", h.server().encryptText("Буду, повестка тут: docs.example.org/plan")}});
    rows.append(QJsonObject{{"profile_id", h.peer().id}, {"is_file", true}, {"file_name", "План.docx"},
                            {"file_url", h.server().baseUrl().toString() + "/f.docx"}, {"file_size", 48213},
                            {"encrypted_content", "📎 План.docx"}});
    // insertMessages returns the new message ids, and each one is pinned through ChatService, so
    // the banner has three pins to count.
    const QStringList ids = h.server().insertMessages(chat.id, h.me().id, rows);
    ChatService service;
    for (const QString& id : ids)
        await(service.pinMessage(id, chat.id, h.me().id));
    ChatScreen* screen = h.open(chat);
    auto* state = screen->state();
    // Pins reach the screen asynchronously, so the test spins until the banner shows before it
    // checks the title that counts the first of the three pins.
    QVERIFY(spinUntil([&] { return screen->pinnedBanner()->isVisible(); }));
    QCOMPARE(screen->pinnedBanner()->banner()->title, QStringLiteral("Закреплено 1 из 3"));
    // The subtitle is also filled in later, so the test spins until it matches instead of
    // comparing it once.
    QVERIFY(spinUntil([&] { return screen->findChild<QLabel*>("chatSubtitle")->text() == QStringLiteral("2 участников"); }));
    // Starting a reply to the first timeline message brings up the reply preview above the compose
    // bar.
    state->composer()._replyToMessage(state->timeline().messages().first());
    // With text in the field, the compose bar shows the send button and hides the record button,
    // as the checks below expect.
    state->composer().messageController()->setText(QStringLiteral("Отвечаю"));
    state->composer()._toggleEmojiPicker();
    QVERIFY(screen->findChild<QWidget*>("emojiPanel")->isVisible());
    QVERIFY(screen->findChild<QWidget*>("sendButton")->isVisible());
    QVERIFY(!screen->findChild<QWidget*>("recordButton")->isVisible());
    save(h, QStringLiteral("screen_group"));
}

void ScreenScreenshotTest::blockedDirectConversation()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    // This overload inserts four messages from the peer.
    h.server().insertMessages(chat.id, h.peer().id, 4);
    // A block row with the current user as blocker and the peer as blocked puts the unblock bar
    // where the compose field would be.
    h.server().insertRows(QStringLiteral("blocks"), QJsonArray{QJsonObject{{"blocker_id", h.me().id}, {"blocked_id", h.peer().id},
                                                                           {"created_at", Timestamp::now().toBackendString()}}});
    ChatScreen* screen = h.open(chat);
    QVERIFY(screen->findChild<QPushButton*>("unblockButton")->isVisible());
    QVERIFY(!screen->composeField()->isVisible());
    QCOMPARE(screen->findChild<QLabel*>("chatSubtitle")->text(), QStringLiteral("Не в сети"));
    save(h, QStringLiteral("screen_blocked"));
}

QTEST_MAIN(ScreenScreenshotTest)
#include "screen_screenshot_test.moc"
