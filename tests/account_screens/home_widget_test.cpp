// The home screen's widget over scripted data: what the panes show, the rows, the context
// menu and where it opens, and when the conversation pane is built anew.

#include "screens/home/chat_list_model.h"
#include "screens/home/chat_pane_factory.h"
#include "screens/home/chat_tile_delegate.h"
#include "screens/home/home_desktop_screen.h"

#include "toolkit/popup_menu.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

using namespace nelvik;
using namespace nelvik::app;

namespace {

// `time` defaults to now, so rows show a clock time; passing `std::nullopt` makes a chat with no
// last-message time.
Chat chat(const QString& id, const QString& name, const QString& preview = QStringLiteral("Привет"),
          std::optional<Timestamp> time = Timestamp::now())
{
    Chat c;
    c.id = id;
    c.name = name;
    c.lastMessage = preview;
    c.lastMessageTime = time;
    c.type = QStringLiteral("direct");
    return c;
}

struct Data {
    std::optional<User> user;
    QList<Chat> chats;
};

// Both sources complete at once with whatever `data` holds when they are called, so a test can
// edit `data` up to the moment it calls `open`.
HomeDesktopScreenState::Sources sourcesFor(std::shared_ptr<Data> data)
{
    HomeDesktopScreenState::Sources sources;
    sources.currentUser = [data]() -> Task<std::optional<User>> { co_return data->user; };
    sources.chats = [data]() -> Task<QList<Chat>> { co_return data->chats; };
    return sources;
}

User user(const QString& name, const QString& tag)
{
    User u;
    u.id = QStringLiteral("u1");
    u.name = name;
    u.username = tag;
    return u;
}

// Gives an empty string both when the label is missing and when it is hidden, so a check for text
// also checks visibility.
QString visibleText(QWidget* root, const char* objectName)
{
    auto* label = root->findChild<QLabel*>(QString::fromLatin1(objectName));
    return label && label->isVisible() ? label->text() : QString();
}

} // namespace

class HomeWidgetTest : public QObject {
    Q_OBJECT
private:
    std::shared_ptr<Data> data;
    std::unique_ptr<QWidget> window;
    HomeDesktopScreen* home = nullptr;
    // Filled by the factory installed in `init`, in build order, so repeated entries show a
    // conversation pane built anew.
    QList<QString> builtPanes; // chat id of every conversation pane built

    // The home screen fills a fixed-size window and the test waits for exposure, so row rectangles
    // and global positions are real before any click.
    void open()
    {
        window = std::make_unique<QWidget>();
        window->resize(1000, 640);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        home = new HomeDesktopScreen(sourcesFor(data), window.get());
        layout->addWidget(home);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    QPoint rowCentre(int row) const { return home->chatList()->visualRect(home->chatList()->model()->index(row, 0)).center(); }
    // Menus marked removed can still be children of the window, so the first one not removed is
    // taken; `nullptr` means no menu is open.
    PopupMenu* menu() const
    {
        const auto menus = window->findChildren<PopupMenu*>();
        for (PopupMenu* m : menus)
            if (!m->isRemoved())
                return m;
        return nullptr;
    }

private slots:
    void init()
    {
        data = std::make_shared<Data>();
        data->user = user(QStringLiteral("Алиса"), QStringLiteral("alice"));
        data->chats = {chat("a", "Борис"), chat("b", "Вера"), chat("c", "Группа")};
        builtPanes.clear();
        // Every conversation pane becomes a label holding the chat name, so tests can read which
        // chat a pane was built for.
        ChatPaneFactory::set([this](const Chat& c, const User&, QWidget* parent) {
            builtPanes << c.id;
            auto* pane = new QLabel(c.name, parent);
            pane->setObjectName(QStringLiteral("chatPane"));
            return pane;
        });
    }
    void cleanup()
    {
        // The window is destroyed before the factory is cleared.
        window.reset();
        ChatPaneFactory::set({});
    }

    void headerTexts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("shownName");
        QTest::addColumn<QString>("shownTag");
        QTest::newRow("name and tag") << "Алиса" << "alice" << "Алиса" << "@alice";
        // An empty name shows a placeholder word; an empty tag still shows the bare "@".
        QTest::newRow("no name") << "" << "alice" << "Пользователь" << "@alice";
        QTest::newRow("no tag") << "Алиса" << "" << "Алиса" << "@";
    }
    void headerTexts()
    {
        QFETCH(QString, name);
        QFETCH(QString, tag);
        QFETCH(QString, shownName);
        QFETCH(QString, shownTag);
        data->user = user(name, tag);
        open();
        QCOMPARE(visibleText(home, "headerName"), shownName);
        QCOMPARE(visibleText(home, "headerTag"), shownTag);
    }

    void avatarLetter_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("letter");
        QTest::newRow("cyrillic") << "борис" << "Б";
        QTest::newRow("latin") << "eve" << "E";
        // An empty name gives "?"; a character outside the basic plane is kept whole rather than
        // split into half a surrogate pair.
        QTest::newRow("empty") << "" << "?";
        QTest::newRow("outside the basic plane") << "😀 смайл" << "😀";
    }
    void avatarLetter()
    {
        QFETCH(QString, name);
        QFETCH(QString, letter);
        QCOMPARE(ChatTileDelegate::avatarLetter(name), letter);
    }

    void noUserIsADeadEnd()
    {
        data->user.reset();
        open();
        QCOMPARE(visibleText(home, "userNotFound"), QStringLiteral("Пользователь не найден"));
        // With no user the list is hidden and no conversation pane is ever built.
        QVERIFY(!home->chatList()->isVisible());
        QVERIFY(builtPanes.isEmpty());
    }

    void firstChatIsShownAndRowsCarryTheirTexts()
    {
        // A fourth chat with no last-message time, so its row must show an empty time text.
        data->chats << chat("d", "Пусто", QStringLiteral("Нет сообщений"), std::nullopt);
        open();
        QCOMPARE(builtPanes, QStringList{"a"});
        auto* model = qobject_cast<ChatListModel*>(home->chatList()->model());
        QCOMPARE(model->rowCount(), 4);
        QCOMPARE(model->index(0).data(ChatListModel::SelectedRole).toBool(), true);
        QCOMPARE(model->index(1).data(ChatListModel::SelectedRole).toBool(), false);
        QCOMPARE(model->index(3).data(ChatListModel::PreviewRole).toString(), QStringLiteral("Нет сообщений"));
        QCOMPARE(model->index(3).data(ChatListModel::TimeTextRole).toString(), QString());
        // The first chat's time defaults to now, so its row shows today's time as hours and
        // minutes.
        QCOMPARE(model->index(0).data(ChatListModel::TimeTextRole).toString(),
                 QDateTime::currentDateTime().toString(QStringLiteral("HH:mm")));
    }

    void noChatsShowsTheEmptyState()
    {
        data->chats.clear();
        open();
        QCOMPARE(visibleText(home, "emptyStateText"), QStringLiteral("Выберите чат из списка слева,\nчтобы начать общение"));
        // With no chats nothing is selected, so there is no conversation pane at all, only the
        // empty-state text.
        QVERIFY(!home->chatPane());
    }

    void tapsSelectAndRebuild()
    {
        open();
        // One pane was built for "a" on opening; this tap builds one for "b".
        QTest::mouseClick(home->chatList()->viewport(), Qt::LeftButton, {}, rowCentre(1));
        QCOMPARE(home->state().selectedChat()->id, QStringLiteral("b"));
        // The chat already selected gets a fresh conversation too.
        QTest::mouseClick(home->chatList()->viewport(), Qt::LeftButton, {}, rowCentre(1));
        QCOMPARE(builtPanes, (QStringList{"a", "b", "b"}));
        QCOMPARE(qobject_cast<QLabel*>(home->chatPane())->text(), QStringLiteral("Вера"));
    }

    void panesTakeThePlaceOfTheChats_data()
    {
        QTest::addColumn<bool>("viaSettings");
        QTest::addColumn<QString>("title");
        QTest::newRow("profile from the header") << false << "Профиль";
        QTest::newRow("settings from the icon") << true << "Настройки";
    }
    void panesTakeThePlaceOfTheChats()
    {
        QFETCH(bool, viaSettings);
        QFETCH(QString, title);
        open();
        if (viaSettings)
            home->findChild<QPushButton*>(QStringLiteral("settingsButton"))->click();
        else
            QTest::mouseClick(home->findChild<QWidget*>(QStringLiteral("homeHeader")), Qt::LeftButton, {}, QPoint(60, 30));
        QCOMPARE(visibleText(home, "sidePaneTitle"), title);
        QVERIFY(home->findChild<QPushButton*>(QStringLiteral("backToChats"))->isVisible());
        QVERIFY(!home->chatPane());
        QVERIFY(!home->chatList()->isVisible());
        // Going back to the chats brings the list back and builds a new pane for the chat that is
        // still selected.
        home->findChild<QPushButton*>(QStringLiteral("backToChats"))->click();
        QVERIFY(home->chatList()->isVisible());
        // Back at the chats, the still-selected conversation is built anew.
        QCOMPARE(builtPanes, (QStringList{"a", "a"}));
    }

    void menuOpensWhereItShould_data()
    {
        QTest::addColumn<bool>("fromMoreButton");
        QTest::newRow("right-click at the pointer") << false;
        QTest::newRow("more button just below the button") << true;
    }
    void menuOpensWhereItShould()
    {
        QFETCH(bool, fromMoreButton);
        open();
        QListView* list = home->chatList();
        const QRect row = list->visualRect(list->model()->index(2, 0));
        QPoint expected;
        if (fromMoreButton) {
            const QRect button = ChatTileDelegate::moreButtonRect(row);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button.center());
            // `QRect::bottom` is the last pixel row inside the button, so `bottom() + 1` is the
            // first row just below it.
            expected = list->viewport()->mapToGlobal(QPoint(button.left(), button.bottom() + 1));
        } else {
            // Offset from the row centre so the expected place is the pointer itself, not any
            // fixed point of the row.
            const QPoint at = row.center() + QPoint(-40, 3);
            QTest::mouseClick(list->viewport(), Qt::RightButton, {}, at);
            expected = list->viewport()->mapToGlobal(at);
        }
        PopupMenu* popup = menu();
        QVERIFY(popup);
        QCOMPARE(popup->panel()->mapToGlobal(QPoint(0, 0)), expected);
        QStringList labels;
        for (const PopupMenuItem& item : popup->items())
            labels << item.label;
        QCOMPARE(labels, (QStringList{"Открыть чат", "Отметить прочитанным", "Удалить чат"}));
        // The tap on "more" is no selection of the row.
        QCOMPARE(home->state().selectedChat()->id, QStringLiteral("a"));
        // Dismissing the menu runs no action, so all three chats remain.
        popup->dismiss();
        QCOMPARE(home->state().chats().size(), 3);
    }

    void menuChoices_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("selected");
        // The menu is opened on row 2, chat "c": opening selects it, marking read changes neither
        // the rows nor the selection, and deleting removes "c" while "a" stays selected.
        QTest::newRow("open") << "open" << QStringList{"a", "b", "c"} << "c";
        QTest::newRow("read") << "read" << QStringList{"a", "b", "c"} << "a";
        QTest::newRow("delete") << "delete" << QStringList{"a", "b"} << "a";
    }
    void menuChoices()
    {
        QFETCH(QString, choice);
        QFETCH(QStringList, rows);
        QFETCH(QString, selected);
        open();
        QTest::mouseClick(home->chatList()->viewport(), Qt::RightButton, {}, rowCentre(2));
        QVERIFY(menu());
        menu()->choose(choice);
        QStringList ids;
        for (const Chat& c : home->state().chats())
            ids << c.id;
        QCOMPARE(ids, rows);
        QCOMPARE(home->state().selectedChat()->id, selected);
        // Any choice closes the menu.
        QVERIFY(!menu());
    }

    void deletingTheSelectedChatSelectsTheFirstLeft()
    {
        open();
        // The menu is opened directly for the selected first chat "a"; the point passed is only
        // where the menu is placed.
        home->showChatContextMenu(QPoint(10, 10), home->state().chats().first()).detach();
        menu()->choose(QStringLiteral("delete"));
        QCOMPARE(home->state().selectedChat()->id, QStringLiteral("b"));
        // Deleting the selected "a" makes "b" the selected chat, and exactly one new pane is built
        // for it.
        QCOMPARE(builtPanes, (QStringList{"a", "b"}));
    }
};

// Unlike the state test, this needs a full GUI application for real widgets and mouse events.
QTEST_MAIN(HomeWidgetTest)
#include "home_widget_test.moc"
