// The direct conversation's information dialog and the profile card over a conversation in a
// real window, in the dark and the light theme, at the default window size and a small one.
// Each must fit the window with its close button reachable. The pictures land in
// <build>/screenshots.

#include "chat_harness.h"

#include "services/theme_service.h"
#include "toolkit/app_theme.h"
#include "toolkit/modal_dialog.h"
#include "toolkit/overlay.h"
#include "toolkit/theme_styles.h"
#include "widgets/chat_manage/direct_chat_info_widget_state.h"
#include "widgets/chat_manage/direct_chat_info_widget.h"
#include "widgets/profile/peer_avatar.h"
#include "widgets/profile/profile_dialog.h"
#include "widgets/profile/profile_dialog_state.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace nelvik;
using namespace nelvik::app;
using nelvik::test::ChatHarness;
using nelvik::test::spinUntil;

namespace {

// Always takes the first accent theme, so rows differ only in dark or light. The theme is set in
// the style registry, the application palette, and the window's own palette and style sheet.
void applyTheme(QWidget& window, bool dark)
{
    const AccentThemeData accent = ThemeService::allThemes().first();
    const AppTheme theme = dark ? AppTheme::dark(accent) : AppTheme::light(accent);
    ThemeStyles::setCurrent(theme);
    QApplication::setPalette(theme.palette());
    window.setPalette(theme.palette());
    window.setStyleSheet(theme.styleSheet());
}

// Builds a 160x160 PNG in memory: a filled square with an inner 60x80 rectangle of a second colour
// (x 50–109, y 40–119). The avatar thus has a real picture to show instead of a plain fill.
QByteArray portrait()
{
    QImage image(160, 160, QImage::Format_RGB32);
    image.fill(QColor(0xFF26A69A));
    for (int y = 40; y < 120; ++y)
        for (int x = 50; x < 110; ++x)
            image.setPixelColor(x, y, QColor(0xFFFFCC80));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// The close button lies inside the window once its scroll area, if any, shows it.
bool closeReachable(QWidget& window, ModalDialog* dialog, const char* closeName)
{
    auto* close = dialog->findChild<QPushButton*>(QLatin1String(closeName));
    if (!close)
        return false;
    // The dialog's first scroll area, if any, is scrolled to the button before measuring.
    // Otherwise a button below the fold in the small window would count as unreachable.
    if (auto* scroll = dialog->findChild<QScrollArea*>())
        scroll->ensureWidgetVisible(close);
    // The button's top-left is mapped into window coordinates. It counts as reachable only when
    // its whole rectangle lies inside window.rect() and it is visible.
    const QRect inWindow(close->mapTo(&window, QPoint(0, 0)), close->size());
    return close->isVisible() && window.rect().contains(inWindow);
}

} // namespace

class PeerDialogsScreenshotTest : public QObject {
    Q_OBJECT
private slots:
    void dialogs_data();
    void dialogs();
};

void PeerDialogsScreenshotTest::dialogs_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QSize>("size");
    // Eight rows: two kinds × two themes × two sizes. Tags such as "direct_dark_1280x720" also
    // name the screenshot files.
    for (const QString& kind : {QStringLiteral("direct"), QStringLiteral("card")})
        for (const bool dark : {true, false})
            for (const QSize& size : {QSize(1280, 720), QSize(800, 600)})
                QTest::newRow(qPrintable(QStringLiteral("%1_%2_%3x%4").arg(kind, dark ? "dark" : "light")
                                             .arg(size.width()).arg(size.height())))
                    << kind << dark << size;
}

void PeerDialogsScreenshotTest::dialogs()
{
    QFETCH(QString, kind);
    QFETCH(bool, dark);
    QFETCH(QSize, size);
    ChatHarness h;
    applyTheme(h.window(), dark);
    h.window().resize(size);
    QVERIFY(QTest::qWaitForWindowExposed(&h.window()));
    // The avatar is uploaded to storage, and its URL goes onto the peer's users row together with
    // status and phone. The dialogs then have a picture, presence and phone to show.
    const QUrl avatar = h.server().putObject("avatars", "avatars/" + h.peer().id + ".png", portrait(), "image/png");
    h.patchAsPeer("users", "id=eq." + h.peer().id,
                  QJsonObject{{"status", "online"}, {"phone", "8 912 345-67-89"}, {"avatar_url", avatar.toString()}});
    // The role is written through the admin request rather than the peer's own patch.
    h.asAdmin("PATCH", "users", "id=eq." + h.peer().id, QJsonObject{{"role", "owner"}});
    const Chat chat = h.directChat();
    h.server().insertMessages(chat.id, h.peer().id, 3);
    ChatScreen* screen = h.open(chat);

    ModalDialog* dialog = nullptr;
    const char* closeName = nullptr;
    if (kind == QLatin1String("direct")) {
        screen->openInformation();
        // The information dialog is taken as the last ModalDialog in the screen's overlay, the one
        // just opened.
        dialog = Overlay::of(screen)->entriesOf<ModalDialog>().last();
        auto* info = qobject_cast<DirectChatInfoWidget*>(dialog->content());
        QVERIFY(info);
        QVERIFY(spinUntil([&] { return !info->state()->isLoading(); }));
        // Waits until the avatar shows the uploaded picture rather than a letter, so the
        // screenshot is taken in its final state.
        QVERIFY(spinUntil([&] { return info->findChild<PeerAvatar*>()->shown() == PeerAvatar::Shown::Picture; }));
        closeName = "directInfoClose";
    } else {
        User author = h.peer();
        // A name too long for one line checks that the card still fits the small window.
        author.name = QStringLiteral("борис с очень длинным именем, которое не помещается");
        dialog = ProfileDialog::open(screen, author);
        auto* card = qobject_cast<ProfileDialog*>(dialog->content());
        QVERIFY(spinUntil([&] { return !card->state()->isRoleLoading(); }));
        closeName = "profileClose";
    }
    // Layouts still pending; grab() paints the rest itself.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // When NELVIK_BUILD_DIR is unset, the path becomes "/screenshots".
    const QString dir = qEnvironmentVariable("NELVIK_BUILD_DIR") + "/screenshots";
    QDir().mkpath(dir);
    // Each row saves peer_<data tag>.png, e.g. peer_card_light_800x600.png.
    QVERIFY(h.window().grab().save(dir + "/peer_" + QString::fromLatin1(QTest::currentDataTag()) + ".png"));
    // The whole dialog card, not just its close button, must lie inside the window.
    QVERIFY(h.window().rect().contains(QRect(dialog->card()->mapTo(&h.window(), QPoint(0, 0)), dialog->card()->size())));
    QVERIFY(closeReachable(h.window(), dialog, closeName));
}

QTEST_MAIN(PeerDialogsScreenshotTest)
#include "peer_dialogs_screenshot_test.moc"
