// Screenshots of the message list in a real window: text, reply, photo, sticker, deleted,
// voice and file messages, links on both sides, one of them highlighted, with the pinned
// banner above, under two accent sets and theme modes; and the empty conversation whose GIF
// cannot be loaded. The pictures land in <build>/screenshots; the checks read colours where
// the parts must be.

#include "nelvik/backend/backend_client.h"
#include "nelvik/core/clock.h"
#include "screens/chat/chat_bubble_actions.h"
#include "screens/chat/pins/pinned_banner_widget.h"
#include "screens/chat/timeline/empty_chat_view.h"
#include "screens/chat/timeline/message_jump.h"
#include "screens/chat/timeline/message_list_view.h"
#include "screens/chat/timeline/message_timeline.h"
#include "screens/chat/timeline/scroll_controller.h"
#include "services/theme_service.h"
#include "toolkit/contrast.h"
#include "toolkit/theme_styles.h"
#include "widgets/message_bubble/bubble_image_store.h"

#include <QDir>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>
#include <cmath>

using namespace nelvik;
using namespace nelvik::app;

namespace {

QString picture(const QString& dir, const QString& name, QColor a, QColor b, QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(image.rect(), g);
    p.setPen(QPen(Qt::white, 6));
    p.drawEllipse(QRect(QPoint(size.width() / 4, size.height() / 4), size / 2));
    p.end();
    const QString path = dir + QLatin1Char('/') + name;
    image.save(path);
    return path;
}

Message make(const QString& id, const QString& author, bool mine, int minute)
{
    Message m;
    m.id = id;
    m.roomId = QStringLiteral("room");
    m.profileId = author;
    m.isMine = mine;
    m.createdAt = Timestamp::fromDateTime(QDateTime(QDate::currentDate(), QTime(9, minute)));
    return m;
}

// The fixture as the backend gives a page: newest first.
Task<QList<Message>> newestFirst(QList<Message> oldestFirst)
{
    std::reverse(oldestFirst.begin(), oldestFirst.end());
    co_return oldestFirst;
}

// The fixture's tasks finish at once.
void runNow(Task<void> task)
{
    QVERIFY(task.isReady());
}

// The conversation's page ground in the theme in force.
class PageHost : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), ThemeStyles::current().pageBackground);
    }
};

void useTheme(const AccentThemeData& accent, const QString& mode)
{
    ThemeService::instance().setTheme(accent);
    ThemeService::instance().setThemeMode(mode);
    ThemeStyles::setCurrent(mode == ThemeService::kModeDark ? AppTheme::dark(accent) : AppTheme::light(accent));
}

void save(QWidget& host, const QString& name)
{
    QDir().mkpath(qEnvironmentVariable("NELVIK_BUILD_DIR") + "/screenshots");
    host.grab().toImage().save(qEnvironmentVariable("NELVIK_BUILD_DIR") + "/screenshots/" + name + ".png");
}

} // namespace

class ScreenshotTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void conversation_data();
    void conversation();
    void emptyConversationWithAFailedGif();

private:
    QTemporaryDir _pictures;
    std::shared_ptr<ManualClock> _clock;
};

void ScreenshotTest::initTestCase()
{
    // Settings are read once; the empty conversation's GIF is a file that is not there.
    qputenv("NELVIK_DEFAULT_GIF_URL", QByteArray(QDir(_pictures.path()).filePath("missing.gif").toUtf8()));
    // The state's services want a backend client; nothing here talks to it.
    backend::BackendClient::initialize(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("test-key"), {});
    _clock = std::make_shared<ManualClock>(Timestamp::fromDateTime(QDateTime(QDate::currentDate(), QTime(12, 0))).microsSinceEpoch());
    Clock::install(_clock);
}

void ScreenshotTest::cleanupTestCase()
{
    Clock::install(nullptr);
    backend::BackendClient::shutdown();
}

void ScreenshotTest::conversation_data()
{
    QTest::addColumn<int>("accent");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("highlighted");
    QTest::newRow("dark") << 0 << ThemeService::kModeDark << false;
    QTest::newRow("dark-highlighted") << 0 << ThemeService::kModeDark << true;
    QTest::newRow("light") << 2 << ThemeService::kModeLight << false;
    QTest::newRow("light-highlighted") << 2 << ThemeService::kModeLight << true;
    QTest::newRow("light-emerald-highlighted") << 1 << ThemeService::kModeLight << true;
    QTest::newRow("light-amber") << 3 << ThemeService::kModeLight << false;
}

void ScreenshotTest::conversation()
{
    QFETCH(int, accent);
    QFETCH(QString, mode);
    QFETCH(bool, highlighted);
    const AccentThemeData theme = ThemeService::allThemes().at(accent);
    useTheme(theme, mode);

    const QString photo = picture(_pictures.path(), "photo.png", QColor(0x30, 0x90, 0xE0), QColor(0xF0, 0x80, 0x30), {640, 400});
    const QString sticker = picture(_pictures.path(), "sticker.png", QColor(0x60, 0xD0, 0x60), QColor(0x20, 0x60, 0x20), {200, 200});
    const QString avatar = picture(_pictures.path(), "avatar.png", QColor(0xA0, 0x40, 0xC0), QColor(0x40, 0x20, 0x60), {96, 96});

    Chat chat;
    chat.id = QStringLiteral("room");
    chat.name = QStringLiteral("Команда");
    chat.type = QStringLiteral("group");
    User me{QStringLiteral("me"), QStringLiteral("Алиса"), QStringLiteral("alice")};
    User bob{QStringLiteral("bob"), QStringLiteral("Боб"), QStringLiteral("bob")};
    bob.avatarUrl = avatar;

    QList<Message> messages;
    Message hello = make("1", "bob", false, 0);
    hello.sender = bob;
    hello.content = QStringLiteral("Привет! Смотри www.example.org и отчёт.pdf");
    messages << hello;
    Message reply = make("2", "me", true, 1);
    reply.sender = me;
    reply.content = QStringLiteral("Отлично, спасибо 👍");
    reply.replyToId = QStringLiteral("1");
    reply.replyToContent = hello.content;
    reply.replyToSender = QStringLiteral("Боб");
    reply.isEdited = true;
    messages << reply;
    Message photoMessage = make("3", "bob", false, 2);
    photoMessage.sender = bob;
    photoMessage.isImage = true;
    photoMessage.content = photo;
    photoMessage.imageCaption = QStringLiteral("Закат над морем");
    messages << photoMessage;
    Message stickerMessage = make("4", "me", true, 3);
    stickerMessage.sender = me;
    stickerMessage.isImage = stickerMessage.isSticker = true;
    stickerMessage.content = sticker;
    messages << stickerMessage;
    Message deleted = make("5", "bob", false, 4);
    deleted.sender = bob;
    deleted.isDeleted = true;
    messages << deleted;
    Message voice = make("6", "me", true, 5);
    voice.sender = me;
    voice.isVoice = true;
    voice.voiceUrl = QStringLiteral("http://127.0.0.1:9/v.m4a");
    voice.voiceDuration = 75;
    voice.content = QStringLiteral("🎤 Голосовое сообщение");
    messages << voice;
    Message file = make("7", "bob", false, 6);
    file.sender = bob;
    file.isFile = true;
    file.fileName = QStringLiteral("Квартальный отчёт.pdf");
    file.fileUrl = QStringLiteral("http://127.0.0.1:9/f.pdf");
    file.fileSize = 1280;
    file.content = QStringLiteral("📎 Квартальный отчёт.pdf");
    messages << file;
    Message text = make("8", "me", true, 7);
    text.sender = me;
    text.content = QStringLiteral("Получил, открою вечером, а ещё https://nelvik.example/plan");
    messages << text;
    MessageTimeline::Sources sources;
    sources.page = [messages](std::optional<Timestamp>) { return newestFirst(messages); };
    MessageTimeline timeline(chat, me, sources);
    runNow(timeline._loadMessages(false));
    MessageJump jump(&timeline);
    if (highlighted)
        jump._highlightMessage(QStringLiteral("8"));

    PageHost host;
    host.resize(960, 1260);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* banner = new PinnedBannerWidget(&host);
    PinnedMessages::Banner pinned;
    pinned.count = 3;
    pinned.bars = 3;
    pinned.activeBar = 1;
    pinned.title = QStringLiteral("Закреплено 2 из 3");
    pinned.preview = QStringLiteral("Привет! Смотри www.example.org и отчёт.pdf");
    banner->setBanner(pinned);
    layout->addWidget(banner);
    auto* list = new MessageListView(&timeline, &jump, std::make_shared<ChatBubbleActions>(nullptr), &host);
    layout->addWidget(list);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    list->sync();
    _clock->advance(500); // the glow holds its full strength here
    QCoreApplication::processEvents();
    // The steps queued for the next turn ran on the test clock; the pictures are local files.
    QCOMPARE(timeline.pendingTurns(), 0);
    const QImage shot = host.grab().toImage();
    save(host, QStringLiteral("chat_") + QTest::currentDataTag());
    // The banner's title and preview stand out from its bar in both modes.
    const AppTheme& painted = ThemeStyles::current();
    QVERIFY(contrast::ratio(painted.pinnedTitle, painted.bar) >= contrast::kText);
    QCOMPARE(shot.pixelColor(banner->width() / 2, 2), painted.bar);

    // Own text bubble: accent ground, or amber while highlighted.
    const int lastRow = int(messages.size()) - 1;
    const QRectF rowBox = *list->rowBox(lastRow);
    const QRect bubble = list->bubbleAt(lastRow)->bubbleRect().translated(0, int(rowBox.top()) + banner->height());
    const QColor ground = shot.pixelColor(bubble.left() + 6, bubble.center().y());
    const BubblePalette palette = BubblePalette::of(theme, painted);
    const QColor expected = highlighted ? palette.own.highlightGround : theme.accentColor;
    QVERIFY2(std::abs(ground.red() - expected.red()) < 24 && std::abs(ground.green() - expected.green()) < 24
                 && std::abs(ground.blue() - expected.blue()) < 24,
             qPrintable(ground.name() + " vs " + expected.name()));
    // Highlighted, its text still stands out from the light amber (4.5 : 1, the usual floor for
    // body text).
    const auto luminance = [](QColor c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    double contrast = 1;
    for (int y = bubble.top() + 4; y < bubble.bottom() - 4; ++y)
        for (int x = bubble.left() + 4; x < bubble.right() - 4; ++x) {
            const double a = luminance(shot.pixelColor(x, y)) + 0.05;
            const double b = luminance(ground) + 0.05;
            contrast = std::max(contrast, std::max(a, b) / std::min(a, b));
        }
    if (highlighted)
        QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("text contrast %1 : 1").arg(contrast)));
    // The sticker's own pixels are drawn, on no ground.
    const QRectF stickerRow = *list->rowBox(3);
    const QRect stickerBox = list->bubbleAt(3)->bubbleRect().translated(0, int(stickerRow.top()) + banner->height());
    const QColor stickerPixel = shot.pixelColor(stickerBox.left() + 10, stickerBox.top() + 10);
    QVERIFY2(stickerPixel.green() > stickerPixel.red() + 20, qPrintable(stickerPixel.name()));
    // Every row lies inside the view.
    for (int i = 0; i < list->rowCount(); ++i)
        QVERIFY(list->bubbleAt(i)->bubbleRect().right() < list->viewport()->width());
}

void ScreenshotTest::emptyConversationWithAFailedGif()
{
    // A GIF that is not there (see initTestCase): the square shows its failure, readable on
    // the light page.
    useTheme(ThemeService::allThemes().at(1), ThemeService::kModeLight);
    PageHost host;
    host.resize(700, 640);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* empty = new EmptyChatView(&host);
    layout->addWidget(empty);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QVERIFY(QTest::qWaitFor([&] { return !empty->isSpinning(); }));
    save(host, QStringLiteral("empty_chat_failed_gif_light"));
    // The failure's words are drawn in the theme's secondary ink, dark on the light page.
    const QImage shot = host.grab().toImage();
    const QRect offer = empty->offerRect();
    int darkPixels = 0;
    for (int y = offer.top(); y < offer.top() + 200; ++y)
        for (int x = offer.left(); x < offer.right(); ++x)
            darkPixels += shot.pixelColor(x, y).lightness() < 140 ? 1 : 0;
    QVERIFY2(darkPixels > 50, qPrintable(QString::number(darkPixels)));
}

QTEST_MAIN(ScreenshotTest)
#include "screenshots_test.moc"
