// The conversation menu and the group information dialog in a real window against a dev
// server, dark and light, at the default window size and at 800x600. The pictures land in
// <build>/screenshots.

#include "chat_harness.h"

#include "services/theme_service.h"
#include "toolkit/app_theme.h"
#include "toolkit/image_loader.h"
#include "toolkit/theme_transition.h"
#include "toolkit/modal_dialog.h"
#include "toolkit/overlay.h"
#include "toolkit/popup_menu.h"
#include "widgets/chat_manage/chat_info_state.h"
#include "widgets/chat_manage/chat_info_widget.h"

#include <QDir>
#include <QJsonArray>
#include <QListWidget>
#include <QToolButton>
#include <QtTest>

using namespace nelvik;
using namespace nelvik::app;
using nelvik::test::ChatHarness;

namespace {

// Once the page transition and the theme's fade have ended and every picture has loaded.
void save(ChatHarness& h, const ThemeTransition& theme, const QString& name)
{
    // Waits until the navigator and the theme transition have stopped animating and no image loads
    // are pending, so the grab shows a settled frame. On timeout, the helper's QVERIFY fails the
    // test and returns from the helper, so no file is written.
    QVERIFY(nelvik::test::spinUntil([&] {
        return !h.navigator().isAnimating() && !theme.isAnimating() && ImageLoader::instance().pendingCount() == 0;
    }));
    QWidget& window = h.window();
    // Pictures go to a screenshots folder under the directory named by NELVIK_BUILD_DIR. mkpath
    // creates any missing folders and also succeeds when they already exist.
    const QString dir = qEnvironmentVariable("NELVIK_BUILD_DIR") + "/screenshots";
    QDir().mkpath(dir);
    // QWidget::grab renders the window into a pixmap that is saved as PNG. A failed save fails the
    // test.
    QVERIFY(window.grab().save(dir + "/" + name + ".png"));
}

} // namespace

class MenuScreenshotTest : public QObject {
    Q_OBJECT
private slots:
    void menuAndGroupDialog_data();
    void menuAndGroupDialog();
};

// Each row's tag becomes the suffix of the saved file names, so the four rows write distinct
// pictures.
void MenuScreenshotTest::menuAndGroupDialog_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QSize>("size");
    QTest::newRow("dark-1280x720") << ThemeService::kModeDark << QSize(1280, 720);
    QTest::newRow("light-1280x720") << ThemeService::kModeLight << QSize(1280, 720);
    QTest::newRow("dark-800x600") << ThemeService::kModeDark << QSize(800, 600);
    QTest::newRow("light-800x600") << ThemeService::kModeLight << QSize(800, 600);
}

void MenuScreenshotTest::menuAndGroupDialog()
{
    QFETCH(QString, mode);
    QFETCH(QSize, size);
    // currentDataTag gives the row's name, such as dark-800x600.
    const QString suffix = QString::fromLatin1(QTest::currentDataTag());
    ChatHarness h;
    h.window().resize(size);
    // The window takes the theme as the root object gives it to the app's window.
    auto* transition = new ThemeTransition(&h.window());
    const AccentThemeData accent = ThemeService::instance().accent();
    // Both themes are built from the same accent taken from ThemeService.
    transition->apply(mode == ThemeService::kModeDark ? AppTheme::dark(accent) : AppTheme::light(accent));

    // A blocked direct conversation's menu.
    const Chat direct = h.directChat();
    h.server().insertMessages(direct.id, h.peer().id, 3);
    // Only one row is inserted here, from the signed-in user to the peer.
    h.server().insertRows(QStringLiteral("blocks"), QJsonArray{QJsonObject{{"blocker_id", h.me().id}, {"blocked_id", h.peer().id},
                                                                           {"created_at", Timestamp::now().toBackendString()}}});
    ChatScreen* screen = h.open(direct);
    screen->findChild<QToolButton*>("menuButton")->click();
    // QTRY_VERIFY polls until the menu is in the overlay or its timeout passes.
    QTRY_VERIFY(!Overlay::of(screen)->entriesOf<PopupMenu>().isEmpty());
    save(h, *transition, "menu_direct_" + suffix);
    Overlay::of(screen)->entriesOf<PopupMenu>().last()->dismiss();

    // A group's menu, then its dialog with a long member list.
    QStringList members{h.me().id, h.peer().id};
    // Forty users rows, each with a numbered name and tag, are added to the two harness users,
    // making the 42 members checked below.
    for (int i = 0; i < 40; ++i)
        members << h.server().createUserRowOnly(QJsonObject{{"name", QStringLiteral("Участник %1").arg(i + 1)},
                                                            {"tag", QStringLiteral("member_%1").arg(i + 1)}});
    Chat group = h.groupChat();
    group.id = h.server().createRoom("group", "дизайн", members,
                                     QJsonObject{{"description", "Макеты, ревью и всё про интерфейс"}, {"tag", "design_team"}});
    group.name = QStringLiteral("дизайн");
    screen = h.open(group);
    screen->findChild<QToolButton*>("menuButton")->click();
    QTRY_VERIFY(!Overlay::of(screen)->entriesOf<PopupMenu>().isEmpty());
    save(h, *transition, "menu_group_" + suffix);
    // Choosing info_group from the group's menu opens the information dialog.
    Overlay::of(screen)->entriesOf<PopupMenu>().last()->choose(QStringLiteral("info_group"));
    QTRY_VERIFY(!Overlay::of(screen)->entriesOf<ModalDialog>().isEmpty());
    // qobject_cast gives null if the dialog holds some other widget, and the QVERIFY then fails.
    auto* info = qobject_cast<ChatInfoWidget*>(Overlay::of(screen)->entriesOf<ModalDialog>().last()->content());
    QVERIFY(info);
    // Members are counted only after the dialog's state has finished loading.
    QTRY_VERIFY(!info->state()->isLoading());
    QCOMPARE(info->memberList()->count(), 42);
    save(h, *transition, "group_info_" + suffix);
}

QTEST_MAIN(MenuScreenshotTest)
#include "menu_screenshot_test.moc"
