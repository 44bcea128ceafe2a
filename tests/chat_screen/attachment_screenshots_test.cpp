// The attachment menu and the photo caption dialog in a real window, dark and light. The
// pictures land in <build>/screenshots; each is also checked for the theme's sheet or dialog
// colour, so a part that ignores the theme shows up here.

#include "chat_harness.h"
#include "platform_services.h"

#include "screens/chat/compose/attachments.h"
#include "services/theme_service.h"
#include "toolkit/app_theme.h"
#include "toolkit/bottom_sheet.h"
#include "toolkit/modal_dialog.h"
#include "toolkit/overlay.h"
#include "toolkit/theme_styles.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

using namespace nelvik;
using namespace nelvik::app;
using nelvik::test::ChatHarness;
using nelvik::test::spinUntil;

namespace {

// Opens a harness chat under a dark or light theme, shows the attachment menu and then the photo
// caption dialog, saves a grab of each and checks one pixel of each grab. The namespace helpers
// save a window grab, apply a theme to the shared style registry, the application palette and the
// window, and build an in-memory PNG for the file dialog to return. The test depends on order: the
// sheet must finish sliding before its grab, and it must be gone before the photo flow opens its
// dialog. cleanup restores the dark theme, so the light row does not leave its shared style state
// behind.
QImage save(QWidget& window, const QString& name)
{
    const QImage shot = window.grab().toImage();
    const QString dir = qEnvironmentVariable("NELVIK_BUILD_DIR") + "/screenshots";
    // mkpath succeeds whether or not the directory already exists. The grab is returned whatever
    // save reports, so the pixel checks work on it directly.
    QDir().mkpath(dir);
    shot.save(dir + "/" + name + ".png");
    return shot;
}

void applyTheme(ChatHarness& h, bool dark)
{
    // Both rows use the first accent theme, so only dark versus light differs between them.
    const AccentThemeData accent = ThemeService::allThemes().first();
    const AppTheme theme = dark ? AppTheme::dark(accent) : AppTheme::light(accent);
    // The theme goes to the style registry, the application palette, and the window's own palette
    // and stylesheet, so widgets reading any of these see the same colours.
    ThemeStyles::setCurrent(theme);
    QApplication::setPalette(theme.palette());
    h.window().setPalette(theme.palette());
    h.window().setStyleSheet(theme.styleSheet());
}

QByteArray picture()
{
    // A sky over a meadow.
    QImage image(480, 320, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, y < 200 ? QColor(80 + y / 3, 150 + y / 4, 230) : QColor(60, 140 + (x % 40), 70));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

} // namespace

class AttachmentScreenshotsTest : public QObject {
    Q_OBJECT
private slots:
    // Runs after each row, so the light row's colours do not outlast it.
    void cleanup() { ThemeStyles::setCurrent(AppTheme::dark(ThemeService::allThemes().first())); }
    void menuAndCaptionDialog_data();
    void menuAndCaptionDialog();
};

void AttachmentScreenshotsTest::menuAndCaptionDialog_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark") << true;
    QTest::newRow("light") << false;
}

void AttachmentScreenshotsTest::menuAndCaptionDialog()
{
    QFETCH(bool, dark);
    const QString mode = dark ? QStringLiteral("dark") : QStringLiteral("light");
    ChatHarness h;
    applyTheme(h, dark);
    QVERIFY(QTest::qWaitForWindowExposed(&h.window()));
    const Chat chat = h.groupChat();
    // Three peer messages sit in the chat behind the sheet and the dialog.
    h.server().insertMessages(chat.id, h.peer().id, 3, QStringLiteral("Скинь фото с выходных, "));
    ChatScreen* screen = h.open(chat);
    Attachments* attachments = screen->state()->composer().attachments();

    // The menu is opened directly rather than through the paper-clip button.
    attachments->_showAttachmentMenu();
    // value(0) yields null when no sheet is listed, which the QVERIFY then reports.
    BottomSheet* sheet = Overlay::of(screen)->entriesOf<BottomSheet>().value(0);
    QVERIFY(sheet);
    QStringList labels;
    for (const auto& look : Attachments::tiles())
        labels << look.label;
    // The four tile labels must appear in this order.
    QCOMPARE(labels, QStringList({u"Фото"_qs, u"Опрос"_qs, u"Аудио"_qs, u"Файл"_qs}));
    // The picture is taken once the sheet has slid all the way up.
    QVERIFY(spinUntil([&] { return sheet->sheet()->y() == sheet->height() - 280; }));
    const QImage menu = save(h.window(), "attachment_menu_" + mode);
    // The slide-end test above uses the same 280: the sheet's top comes to rest at the overlay's
    // height minus the sheet's height.
    QCOMPARE(sheet->sheet()->height(), 280);
    // Just above the tiles' row, beside the title: the theme's sheet colour.
    const QPoint ground = sheet->sheet()->mapTo(&h.window(), QPoint(12, 60));
    // Grab pixels are device pixels, so the logical point is scaled by devicePixelRatio before it
    // is read.
    QCOMPARE(menu.pixelColor(ground * menu.devicePixelRatio()).rgb(), ThemeStyles::current().sheet.rgb());
    sheet->dismiss();
    // The sheet must leave the overlay before the photo flow begins looking for its dialog.
    QVERIFY(spinUntil([&] { return Overlay::of(screen)->entriesOf<BottomSheet>().isEmpty(); }));

    QTemporaryDir dir;
    const QString path = dir.filePath("Выходные.png");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(picture());
    file.close();
    // The next file dialog, the photo picker, answers with this file.
    nelvik::test::answerFileDialogsWith(path);
    // The send runs as a detached task, and the spin below waits for the caption dialog it opens.
    attachments->_sendPhoto().detach();
    QVERIFY(spinUntil([&] { return !Overlay::of(screen)->entriesOf<ModalDialog>().isEmpty(); }));
    ModalDialog* dialog = Overlay::of(screen)->entriesOf<ModalDialog>().first();
    QVERIFY(dialog->findChild<QWidget*>("photoPreview"));
    // The preview is 70% of the window width, truncated to an int, and 200 pixels high.
    QCOMPARE(dialog->findChild<QWidget*>("photoPreview")->size(), QSize(int(h.window().width() * 0.7), 200));
    dialog->findChild<QPlainTextEdit*>("photoCaptionField")->setPlainText(u"Дача, июль"_qs);
    const QImage shot = save(h.window(), "photo_caption_dialog_" + mode);
    // The sampled point is 6 pixels down from the top of the card, at its horizontal middle.
    const QPoint card = dialog->card()->mapTo(&h.window(), QPoint(dialog->card()->width() / 2, 6));
    QCOMPARE(shot.pixelColor(card * shot.devicePixelRatio()).rgb(), ThemeStyles::current().dialog.rgb());
    dialog->dismiss();
}

// QTEST_MAIN creates a QApplication, which the real window and its widgets need.
QTEST_MAIN(AttachmentScreenshotsTest)
#include "attachment_screenshots_test.moc"
