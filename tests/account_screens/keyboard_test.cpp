// The keyboard as desktop users expect it, against a dev server of the test's own: Enter in a
// field without an action of its own presses the screen's main button, and Escape closes the
// overlay dialogs from wherever the focus is and lets go of a pending reply.

#include "account_harness.h"

#include "screens/auth/auth_screen.h"
#include "screens/auth/login_screen.h"
#include "screens/auth/register_screen.h"
#include "screens/chat/chat_screen.h"
#include "screens/chat/chat_screen_state.h"
#include "screens/chat/compose/composer.h"
#include "screens/chat/dialogs/message_actions.h"
#include "screens/chat/timeline/message_timeline.h"
#include "screens/home/home_desktop_screen.h"
#include "screens/home/home_screen.h"
#include "toolkit/bottom_sheet.h"
#include "toolkit/confirm_dialog.h"
#include "toolkit/modal_dialog.h"
#include "toolkit/overlay.h"
#include "toolkit/popup_menu.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QUrlQuery>

#include <functional>

using namespace nelvik;
using namespace nelvik::app;
using nelvik::test::AccountHarness;

namespace {

// Drives the account and chat screens with real key clicks against a per-test dev server and
// checks the keyboard behaviour. Return or Enter in a field triggers the screen's main action, a
// second Return while a lookup is pending sends no second request, and Return in the new password
// moves the focus on. Escape drops a pending reply, closes the emoji panel and closes each overlay
// kind the data table lists. Each test gets a fresh AccountHarness from init, with the user alice
// created and the window activated, and cleanup destroys it. makeScreen builds a screen by kind
// and field finds its line edits by object name.
QWidget* makeScreen(const QString& kind)
{
    if (kind == QLatin1String("tag"))
        return new AuthScreen;
    if (kind == QLatin1String("login"))
        return new LoginScreen(QStringLiteral("alice"));
    // Any kind other than "tag" or "login" yields a registration screen, so the data rows'
    // "register" falls through to this line.
    return new RegisterScreen(QStringLiteral("newbie"));
}

// Searches all descendants by object name and returns null when no QLineEdit carries that name;
// callers use the result directly.
QLineEdit* field(QWidget* screen, const QString& name)
{
    return screen->findChild<QLineEdit*>(name);
}

} // namespace

// QTEST_MAIN runs each private slot as a test, with init before and cleanup after every function
// and every data row, so each row starts from a fresh harness.
class KeyboardTest : public QObject {
    Q_OBJECT
private:
    // Holds the dev server, the main window and the navigator for one test; rebuilt in init,
    // dropped in cleanup.
    std::unique_ptr<AccountHarness> h;

private slots:
    void init()
    {
        // A new harness per test gives each test a server of its own, so users and request counts
        // from one test do not reach the next.
        h = std::make_unique<AccountHarness>();
        // alice with secret1 is the account the sign-in rows use; the "password, wrong" row types
        // secret2 to draw the refusal.
        h->server().createUser(QStringLiteral("alice"), QStringLiteral("secret1"), QStringLiteral("Алиса"));
        // Focus checks and key clicks need an active window; qWaitForWindowActive fails the test
        // if the window never becomes active.
        h->window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&h->window()));
    }
    // Resetting the pointer destroys the harness before the next init builds another.
    void cleanup() { h.reset(); }

    // Each row opens one screen, fills some fields, presses Return in one field and names the
    // notice expected; every row ends in a refusal, so no row leaves its screen.
    void enterPressesTheMainButton_data()
    {
        QTest::addColumn<QString>("screen");
        // "field=value" pairs typed first; "step2" moves the registration on to its second step.
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QString>("enterIn");
        QTest::addColumn<QString>("notice");
        // An empty tag is refused by the tag screen itself; this is the one screen whose notice
        // the test reads from the snack bar.
        QTest::newRow("tag, empty") << "tag" << QStringList{} << "tagField" << "Введите тег";
        // secret2 differs from the secret1 alice was created with, so the sign-in is refused.
        QTest::newRow("password, wrong") << "login" << QStringList{"passwordField=secret2"} << "passwordField"
                                         << "Неверный пароль";
        QTest::newRow("registration name") << "register" << QStringList{} << "nameField"
                                           << "Введите имя для отображения";
        QTest::newRow("registration e-mail") << "register" << QStringList{"nameField=Новичок"} << "emailField"
                                             << "Введите email";
        // Name and e-mail pass, so the five-character phone is the check that fails.
        QTest::newRow("registration phone")
            << "register" << QStringList{"nameField=Новичок", "emailField=new@example.com", "phoneField=12345"}
            << "phoneField" << "Введите корректный номер телефона";
        // The "step2" entry presses the main button after a valid profile; the two password fields
        // then get values that differ.
        QTest::newRow("registration confirmation")
            << "register"
            << QStringList{"nameField=Новичок", "emailField=new@example.com", "phoneField=+79991234567", "step2",
                           "passwordField=secret9", "confirmField=secret8"}
            << "confirmField" << "Пароли не совпадают";
    }
    void enterPressesTheMainButton()
    {
        QFETCH(QString, screen);
        QFETCH(QStringList, typed);
        QFETCH(QString, enterIn);
        QFETCH(QString, notice);
        // The harness shows the screen and hands it back as a QWidget for the field lookups below.
        QWidget* page = h->show(makeScreen(screen));
        for (const QString& entry : typed) {
            // "step2" is not a field: the main button moves the registration on, and the wait
            // makes sure the password field is visible before the next entries fill it.
            if (entry == QLatin1String("step2")) {
                AccountHarness::press(page, "mainButton");
                QTRY_VERIFY(field(page, QStringLiteral("passwordField"))->isVisible());
                continue;
            }
            // No value in the table contains '=', so each entry splits into exactly a name and a
            // value.
            const QStringList parts = entry.split(QLatin1Char('='));
            // setText sends no key events, so the Return below is the only key press the screen
            // sees.
            field(page, parts.at(0))->setText(parts.at(1));
        }
        // Key_Return is the main keyboard's key; enterMovesOnOrSignsIn also sends Key_Enter from
        // the keypad, so both keys are covered.
        QTest::keyClick(field(page, enterIn), Qt::Key_Return);
        // QTRY_COMPARE waits because the wrong-password notice can follow a server answer.
        if (screen == QLatin1String("tag"))
            QTRY_COMPARE(h->snackBar(), notice);
        else
            QTRY_COMPARE(h->toast(), notice);
    }

    void enterMovesOnOrSignsIn()
    {
        // The tag screen goes on to the sign-in, and the sign-in screen signs in. Each opens
        // with its field taking the keyboard, so the user only types.
        auto* tag = h->show(new AuthScreen);
        // QTRY because the field takes the focus once the screen is shown, which can come after
        // the show call returns.
        QTRY_VERIFY(field(tag, QStringLiteral("tagField"))->hasFocus());
        // Keys go to whatever holds the focus, not to the field by name, proving the field got the
        // keyboard without a click.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("alice"));
        // Key_Enter, the keypad key, must act like Return.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
        // The tag lookup is asynchronous, so the sign-in screen appears only after the server
        // answers.
        QTRY_VERIFY(h->top<LoginScreen>());
        auto* login = h->top<LoginScreen>();
        QTRY_VERIFY(field(login, QStringLiteral("passwordField"))->hasFocus());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("secret1"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The welcome toast names the tag, showing the sign-in with secret1 went through.
        QTRY_COMPARE(h->toast(), QStringLiteral("Добро пожаловать, @alice"));
    }

    void enterWhileBusyDoesNothing()
    {
        auto* screen = h->show(new AuthScreen);
        // The 300 ms delay on user lookups keeps the tag check pending long enough to press Return
        // a second time while it runs.
        h->server().delayRequests(QStringLiteral("GET"), QStringLiteral("/rest/v1/users"), 300);
        // Cleared after the screen is shown, so only requests caused by the key presses are
        // counted below.
        h->server().clearRequestLog();
        QLineEdit* tag = field(screen, QStringLiteral("tagField"));
        tag->setText(QStringLiteral("alice"));
        QTest::keyClick(tag, Qt::Key_Return);
        // No wait: the first Return must have set the busy state synchronously, before the delayed
        // reply.
        QVERIFY(screen->isBusy());
        QTest::keyClick(tag, Qt::Key_Return);
        QTRY_VERIFY(h->top<LoginScreen>());
        // One lookup only: the Return pressed while busy started none.
        QCOMPARE(h->server().countRequests(QStringLiteral("GET"), QStringLiteral("/rest/v1/users")), 1);
    }

    void enterInTheNewPasswordMovesToItsConfirmation()
    {
        // The screen opens with its first field taking the keyboard.
        auto* screen = h->show(new RegisterScreen(QStringLiteral("newbie")));
        QTRY_VERIFY(field(screen, QStringLiteral("nameField"))->hasFocus());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Nik"));
        // The typed text in the name field confirms it held the focus when the keys were sent.
        QCOMPARE(field(screen, QStringLiteral("nameField"))->text(), QStringLiteral("Nik"));
        field(screen, QStringLiteral("emailField"))->setText(QStringLiteral("new@example.com"));
        field(screen, QStringLiteral("phoneField"))->setText(QStringLiteral("+79991234567"));
        // Return in the phone field acts as the main button; with a valid profile the screen moves
        // to step two, whose password field takes the focus.
        QTest::keyClick(field(screen, QStringLiteral("phoneField")), Qt::Key_Return);
        QTRY_VERIFY(field(screen, QStringLiteral("passwordField"))->hasFocus());
        // Return in the new password moves the focus to the confirmation instead of submitting; a
        // submit with the empty password would have drawn a toast, which the next check rules out.
        QTest::keyClick(field(screen, QStringLiteral("passwordField")), Qt::Key_Return);
        QVERIFY(field(screen, QStringLiteral("confirmField"))->hasFocus());
        QVERIFY(!h->toast());
    }

    void escapeCancelsAPendingReply()
    {
        // A direct room between alice and bob with two messages from bob gives the chat something
        // to reply to.
        const QString bob = h->server().createUser(QStringLiteral("bob"), QStringLiteral("secret2"), QStringLiteral("Борис"));
        // init dropped the id createUser returned for alice, so it is read back from the users
        // table by tag.
        const QString alice = h->server().selectRows(QStringLiteral("users"), QUrlQuery(QStringLiteral("tag=eq.alice")))
                                  .first().toObject().value(QStringLiteral("id")).toString();
        const QString room = h->server().createRoom(QStringLiteral("direct"), QString(), {alice, bob});
        h->server().insertMessages(room, bob, 2);
        auto* login = h->show(new LoginScreen(QStringLiteral("alice")));
        field(login, QStringLiteral("passwordField"))->setText(QStringLiteral("secret1"));
        QTest::keyClick(field(login, QStringLiteral("passwordField")), Qt::Key_Return);
        // Sign-in and loading the home screen can take longer than QTRY's default timeout, hence
        // 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(h->top<HomeScreen>(), 10000);
        // On the desktop the home screen holds a HomeDesktopScreen, whose chat pane shows the
        // selected room.
        auto* home = h->top<HomeScreen>()->findChild<HomeDesktopScreen*>();
        QTRY_VERIFY(home->chatPane());
        auto* chat = qobject_cast<ChatScreen*>(home->chatPane());
        // Waits for both inserted messages so first() below is a real message.
        QTRY_COMPARE(chat->state()->timeline().messages().size(), qsizetype(2));
        // Drops the sign-in's notices before the keyboard checks start.
        h->clearNotices();

        // Starts a reply through the composer directly; the compose field then takes the focus,
        // which the next line waits for.
        chat->state()->composer()._replyToMessage(chat->state()->timeline().messages().first());
        QTRY_VERIFY(chat->composeField()->hasFocus());
        QVERIFY(chat->findChild<QWidget*>(QStringLiteral("replyPreview"))->isVisible());
        // Escape clears the reply target and hides the preview at once, with no wait.
        QTest::keyClick(chat->composeField(), Qt::Key_Escape);
        QVERIFY(!chat->state()->composer().replyingTo());
        QVERIFY(!chat->findChild<QWidget*>(QStringLiteral("replyPreview"))->isVisible());

        // The emoji and sticker panel closes as a click outside it would.
        chat->state()->composer()._toggleEmojiPicker();
        // Escape goes to whatever holds the focus now, since the open panel may have taken it from
        // the compose field.
        QVERIFY(chat->state()->composer().showEmojiPicker());
        QTRY_VERIFY(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!chat->state()->composer().showEmojiPicker());

        // The conversation's dialogs close with Escape, whatever had the focus before.
        Overlay* overlay = Overlay::of(chat);
        // The focus is put back in the compose field before each dialog opens, so Escape reaches
        // the dialog only if the dialog took the focus on opening.
        const auto escapeCloses = [&](const char* what, const std::function<void()>& open) {
            chat->composeField()->setFocus();
            QTRY_VERIFY(chat->composeField()->hasFocus());
            open();
            // last() below is the dialog just opened, the newest ModalDialog entry of the overlay.
            QTRY_VERIFY2(!overlay->entriesOf<ModalDialog>().isEmpty(), what);
            ModalDialog* dialog = overlay->entriesOf<ModalDialog>().last();
            // The focus must be on the dialog or inside it; otherwise the Escape below would go to
            // the chat.
            QTRY_VERIFY2(QApplication::focusWidget() == dialog || dialog->isAncestorOf(QApplication::focusWidget()), what);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            // Closing shows as the overlay holding no ModalDialog any more.
            QTRY_VERIFY2(overlay->entriesOf<ModalDialog>().isEmpty(), what);
        };
        // A message of bob's; its sender feeds the profile card.
        const Message theirs = chat->state()->timeline().messages().first();
        escapeCloses("profile card", [&] { chat->state()->_showProfile(*theirs.sender); });
        escapeCloses("information", [&] { chat->openInformation(); });
        // A copy of bob's message with isMine set, which the edit and delete dialogs below take as
        // alice's own.
        Message mine = theirs;
        mine.isMine = true;
        escapeCloses("edit", [&] { chat->state()->actions()._showEditDialog(mine); });
        escapeCloses("delete confirmation", [&] { chat->state()->actions()._confirmDelete(mine); });
    }

    // Enter saves the edit, and the dialog stands in the middle of the window.
    void editDialogSavesOnEnterAndStandsCentred()
    {
        const QString bob = h->server().createUser(QStringLiteral("bob"), QStringLiteral("secret2"), QStringLiteral("Борис"));
        const QString alice = h->server().selectRows(QStringLiteral("users"), QUrlQuery(QStringLiteral("tag=eq.alice")))
                                  .first().toObject().value(QStringLiteral("id")).toString();
        const QString room = h->server().createRoom(QStringLiteral("direct"), QString(), {alice, bob});
        // One message from alice herself with the given text prefix, so the chat's first message
        // is hers.
        h->server().insertMessages(room, alice, 1, QStringLiteral("черновик "));
        auto* login = h->show(new LoginScreen(QStringLiteral("alice")));
        field(login, QStringLiteral("passwordField"))->setText(QStringLiteral("secret1"));
        QTest::keyClick(field(login, QStringLiteral("passwordField")), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(h->top<HomeScreen>(), 10000);
        auto* home = h->top<HomeScreen>()->findChild<HomeDesktopScreen*>();
        QTRY_VERIFY(home->chatPane());
        auto* chat = qobject_cast<ChatScreen*>(home->chatPane());
        QTRY_COMPARE(chat->state()->timeline().messages().size(), qsizetype(1));
        const Message mine = chat->state()->timeline().messages().first();
        // isMine comes from the server data here, unlike the copy flagged by hand in the test
        // above.
        QVERIFY(mine.isMine);

        chat->state()->actions()._showEditDialog(mine);
        Overlay* overlay = Overlay::of(chat);
        QTRY_COMPARE(overlay->entriesOf<ModalDialog>().size(), qsizetype(1));
        ModalDialog* dialog = overlay->entriesOf<ModalDialog>().first();
        auto* edit = dialog->findChild<QPlainTextEdit*>(QStringLiteral("editField"));
        // The edit field takes the focus when the dialog opens.
        QTRY_VERIFY(edit->hasFocus());
        // Maps the card's centre into window coordinates so it can be compared with the centre of
        // the window's own rect.
        const QPoint cardCentre = dialog->card()->mapTo(&h->window(), dialog->card()->rect().center());
        const QPoint windowCentre = h->window().rect().center();
        // A Manhattan distance of at most 4 px: a card centre at (641,361) against a window centre
        // of (639,359) sums 2+2=4 and passes.
        QVERIFY2((cardCentre - windowCentre).manhattanLength() <= 4,
                 qPrintable(QStringLiteral("card at %1,%2, window centre %3,%4")
                                .arg(cardCentre.x()).arg(cardCentre.y()).arg(windowCentre.x()).arg(windowCentre.y())));
        // With the whole text selected, insertPlainText writes over it.
        edit->selectAll();
        edit->insertPlainText(QStringLiteral("исправлено"));
        QTest::keyClick(edit, Qt::Key_Return, Qt::ShiftModifier); // a new line, no save
        QVERIFY(!overlay->entriesOf<ModalDialog>().isEmpty());
        edit->insertPlainText(QStringLiteral("дважды"));
        // Plain Return saves: the dialog closes and the content becomes both lines joined by the
        // newline Shift+Return put in.
        QTest::keyClick(edit, Qt::Key_Return);
        QTRY_VERIFY(overlay->entriesOf<ModalDialog>().isEmpty());
        // QTRY because the saved text reaches the timeline only after the save completes.
        QTRY_COMPARE(chat->state()->timeline().messages().first().content, QStringLiteral("исправлено\nдважды"));
    }

    void escapeClosesDialogs_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("confirmation") << "confirm";
        QTest::newRow("dialog with a field") << "dialog";
        QTest::newRow("bottom sheet") << "sheet";
        QTest::newRow("popup menu") << "menu";
    }
    void escapeClosesDialogs()
    {
        QFETCH(QString, kind);
        auto* screen = h->show(new AuthScreen);
        // The focus is in the screen's field when the dialog opens, as after typing.
        QLineEdit* tag = field(screen, QStringLiteral("tagField"));
        // The focus sits in the screen's field, so Escape closes the overlay only if the overlay
        // took the focus on opening.
        tag->setFocus();
        QTRY_VERIFY(tag->hasFocus());
        // Whether the overlay answered with a choice (false: dismissed).
        std::optional<bool> answered;
        // The test requires a dismissal to emit an invalid QVariant, which maps to false here.
        const auto onResult = [&answered](const QVariant& result) { answered = result.isValid(); };
        if (kind == QLatin1String("confirm")) {
            ModalDialog* dialog = ConfirmDialog::open(screen, {.title = QStringLiteral("Удалить?"),
                                                               .text = QStringLiteral("Точно?"),
                                                               .confirmText = QStringLiteral("Удалить")});
            connect(dialog, &ModalDialog::finished, this, onResult);
        } else if (kind == QLatin1String("dialog")) {
            auto* content = new QLineEdit;
            content->setObjectName(QStringLiteral("dialogField"));
            connect(ModalDialog::open(screen, content), &ModalDialog::finished, this, onResult);
            // The focus moves into the dialog's own field, so this row's Escape comes from inside
            // the content.
            content->setFocus();
        } else if (kind == QLatin1String("sheet")) {
            connect(BottomSheet::open(screen, new QLabel(QStringLiteral("Лист"))), &BottomSheet::finished, this, onResult);
        } else {
            PopupMenuItem item;
            item.value = QStringLiteral("a");
            item.label = QStringLiteral("Пункт");
            // The menu reports an optional string rather than a QVariant, so its own lambda maps
            // an empty optional to false.
            connect(PopupMenu::open(screen, screen->mapToGlobal(QPoint(20, 20)), {item}), &PopupMenu::finished, this,
                    [&answered](const std::optional<QString>& choice) { answered = choice.has_value(); });
        }
        Overlay* overlay = Overlay::of(screen);
        QVERIFY(overlay);
        // One entry: the overlay holds just what this row opened.
        QTRY_COMPARE(overlay->entries().size(), 1);
        QTRY_VERIFY(QApplication::focusWidget());
        // Escape goes to whatever has the focus, which the line above waits for.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // Both the false answer and the emptied overlay are required, so a dismissal that emits
        // nothing or leaves its entry behind fails.
        QTRY_VERIFY(answered.has_value());
        QCOMPARE(*answered, false);
        QTRY_VERIFY(overlay->entries().isEmpty());
    }
};

// QTEST_MAIN creates the QApplication the widgets need; the moc include supplies Q_OBJECT's code
// for a class declared in this .cpp.
QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
