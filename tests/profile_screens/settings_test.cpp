// The settings page: its entries, the four settings pages that keep nothing after closing,
// the about dialog, the placeholders (help, sign-out), one page per entry however fast the
// taps, and the accent name under "Темы и оформление".

#include "profile_harness.h"

#include "screens/settings/settings_screen.h"
#include "screens/settings/sub_settings_screen.h"
#include "screens/settings/theme_settings_screen.h"

#include "services/auth_service.h"
#include "services/theme_service.h"
#include "toolkit/confirm_dialog.h"
#include "toolkit/modal_dialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace nelvik;
using namespace nelvik::app;
using nelvik::test::AccountHarness;
using nelvik::test::await;

namespace {

// The switches are found by the "title" property, not by their label text. A null result tells the
// caller to look for a language chip instead.
QCheckBox* switchNamed(QWidget* page, const QString& title)
{
    for (QCheckBox* box : page->findChildren<QCheckBox*>("switch"))
        if (box->property("title").toString() == title)
            return box;
    return nullptr;
}

QPushButton* chipNamed(QWidget* page, const QString& text)
{
    for (QPushButton* chip : page->findChildren<QPushButton*>("languageChip"))
        if (chip->text() == text)
            return chip;
    return nullptr;
}

} // namespace

// Every slot gets a new harness, with a SettingsScreen at the bottom of its page stack.
class SettingsTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<AccountHarness> h;
    // This points at the page the harness shows. It is nulled in cleanup before the harness is
    // destroyed.
    SettingsScreen* settings = nullptr;

    // Polls up to 5 s and returns null if no page of type T comes to the top, so callers check the
    // result.
    template <typename T>
    T* waitTop()
    {
        T* page = nullptr;
        (void)QTest::qWaitFor([&] { return (page = h->top<T>()) != nullptr; }, 5000);
        return page;
    }
    SubSettingsScreen* open(const QString& title)
    {
        settings->entry(title)->click();
        return waitTop<SubSettingsScreen>();
    }
    // Waits both for the settings page to be on top and for its opening flag to clear, so the next
    // tap is not made while a page is still marked as opening.
    void waitBackOnSettings()
    {
        (void)QTest::qWaitFor([&] { return h->top<SettingsScreen>() && !settings->state().isOpening(); }, 5000);
    }

private slots:
    void init()
    {
        h = std::make_unique<AccountHarness>();
        ThemeService::instance().setPreferencesStore(nullptr);
        ThemeService::instance().resetForTesting();
        settings = h->show(new SettingsScreen);
    }
    void cleanup()
    {
        settings = nullptr;
        h.reset();
    }

    // The lists are compared in the order findChildren returns the widgets. The "Темы и
    // оформление" subtitle is the accent in force after the reset in init.
    void entriesInTheirSections()
    {
        QStringList titles, subtitles;
        for (QPushButton* item : settings->findChildren<QPushButton*>("menuItem")) {
            titles << item->property("title").toString();
            subtitles << item->property("subtitleText").toString();
        }
        QCOMPARE(titles, (QStringList{"Уведомления", "Темы и оформление", "Язык", "Конфиденциальность", "Безопасность",
                                      "Помощь", "О приложении", "Выйти"}));
        QCOMPARE(subtitles, (QStringList{"Звуки, вибрация, оповещения", "Красно-оранжевый", "Русский",
                                         "Онлайн-статус, прочтения, автоскачивание", "Скрытие контента, блокировка",
                                         "Часто задаваемые вопросы", "Версия 1.0.8", "Выйти из аккаунта"}));
        QStringList headers;
        for (QLabel* header : settings->findChildren<QLabel*>("sectionHeader"))
            headers << header->text();
        QCOMPARE(headers, (QStringList{"ОСНОВНЫЕ", "ПРИВАТНОСТЬ", "ПОДДЕРЖКА"}));
    }

    // A value changed and saved is gone when the page opens again.
    void pagesKeepNothing_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("control"); // a switch's title, or a language chip
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("changed");
        // Each row changes a value away from its default. Sound starts on, read receipts start
        // off, blur starts on, and the language starts as Русский (see
        // saveHandsEveryValueInOrder).
        QTest::newRow("notifications") << "Уведомления" << "Звук" << "sound" << QVariant(false);
        QTest::newRow("language") << "Язык" << "English" << "language" << QVariant("English");
        QTest::newRow("privacy") << "Конфиденциальность" << "Отчёты о прочтении" << "readReceipts" << QVariant(true);
        QTest::newRow("security") << "Безопасность" << "Скрывать чувствительный контент" << "blurContent" << QVariant(false);
    }
    void pagesKeepNothing()
    {
        QFETCH(QString, page);
        QFETCH(QString, control);
        QFETCH(QString, key);
        QFETCH(QVariant, changed);
        SubSettingsScreen* sub = open(page);
        QVERIFY(sub);
        QCOMPARE(sub->title(), page);
        QCheckBox* box = switchNamed(sub, control);
        QPushButton* chip = chipNamed(sub, control);
        QVERIFY2(box || chip, qPrintable(control));
        if (box)
            box->click();
        else
            chip->click();
        const auto values = sub->state().collectValues();
        // Every page reports all eight keys, not only its own, so only the row's key is checked
        // against the change.
        QCOMPARE(values.size(), 8);
        for (const auto& [name, value] : values)
            if (name == key)
                QCOMPARE(value, changed);
        sub->findChild<QPushButton*>("saveButton")->click();
        QCOMPARE(h->toast(), QStringLiteral("Настройки сохранены"));
        waitBackOnSettings();
        h->clearNotices();

        // The page is opened again to prove that a saved change is not kept: the new page must
        // start from a default-constructed state.
        SubSettingsScreen* again = open(page);
        QVERIFY(again && again != sub);
        const SubSettingsScreenState defaults;
        QCOMPARE(again->state().collectValues(), defaults.collectValues());
        // The language row has no switch, so the else branch checks that Русский is selected again
        // and the chosen chip is not.
        if (QCheckBox* box = switchNamed(again, control))
            QCOMPARE(box->isChecked(), !changed.toBool());
        else
            QVERIFY(chipNamed(again, "Русский")->isChecked() && !chipNamed(again, control)->isChecked());
    }

    // The page is built directly with a save callback, outside the harness. Tapping a selected
    // chip a second time keeps it selected, and save hands over all eight pairs in a fixed order.
    void saveHandsEveryValueInOrder()
    {
        QList<QPair<QString, QVariant>> saved;
        SubSettingsScreen sub(QStringLiteral("Язык"), [&](const auto& values) { saved = values; });
        chipNamed(&sub, "Қазақша")->click();
        chipNamed(&sub, "Қазақша")->click(); // the selected chip stays selected
        QVERIFY(chipNamed(&sub, "Қазақша")->isChecked());
        sub.save();
        const QList<QPair<QString, QVariant>> expected{
            {"notifications", true}, {"sound", true},        {"vibration", true},    {"language", "Қазақша"},
            {"showOnline", true},    {"readReceipts", false}, {"autoDownload", true}, {"blurContent", true}};
        QCOMPARE(saved, expected);
    }

    void backClosesWithoutSaving()
    {
        SubSettingsScreen* sub = open("Уведомления");
        QVERIFY(sub);
        sub->findChild<QPushButton*>("backButton")->click();
        waitBackOnSettings();
        QCOMPARE(h->toast(), std::nullopt);
        QCOMPARE(h->pageCount(), 1);
    }

    // All three taps happen before the event loop runs. Only the first tap opens a page, so the
    // stack holds the settings page plus Безопасность.
    void twoQuickTapsOpenOnePage()
    {
        settings->entry("Безопасность")->click();
        settings->entry("Безопасность")->click();
        settings->entry("Уведомления")->click();
        QVERIFY(waitTop<SubSettingsScreen>());
        QCOMPARE(h->pageCount(), 2);
        QCOMPARE(h->top<SubSettingsScreen>()->title(), QStringLiteral("Безопасность"));
    }

    void securityEntriesAreInDevelopment()
    {
        SubSettingsScreen* sub = open("Безопасность");
        QVERIFY(sub);
        for (QPushButton* item : sub->findChildren<QPushButton*>("menuItem")) {
            // Notices are cleared before each tap, so the toast compared belongs to that item.
            h->clearNotices();
            item->click();
            QCOMPARE(h->toast(), QStringLiteral("В разработке"));
        }
    }

    void aboutDialog()
    {
        settings->entry("О приложении")->click();
        auto* dialog = h->window().findChild<ModalDialog*>();
        QVERIFY(dialog);
        QStringList lines;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            lines << label->text();
        QCOMPARE(lines, (QStringList{"О приложении", "Nelvik Messenger", "Версия 1.0.8",
                                     "Защищённый мессенджер с end-to-end шифрованием"}));
        dialog->findChild<QPushButton*>("closeButton")->click();
        QVERIFY(dialog->isDone());
    }

    void helpAndSignOutArePlaceholders()
    {
        // A user is stored first, so the check at the end shows that confirming sign-out leaves
        // the stored logged-in flag at "true".
        await(AuthService().saveUser("alice", "id-1"));
        settings->entry("Помощь")->click();
        QCOMPARE(h->toast(), QStringLiteral("Функция в разработке"));
        settings->entry("Выйти")->click();
        auto* dialog = h->window().findChild<ModalDialog*>();
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel*>("confirmTitle")->text(), QStringLiteral("Выйти из аккаунта?"));
        QCOMPARE(dialog->findChild<QLabel*>("confirmText")->text(), QStringLiteral("Вы будете перенаправлены на экран входа"));
        dialog->findChild<QPushButton*>(ConfirmDialog::kConfirmButtonName)->click();
        QTRY_COMPARE(h->toast(), QStringLiteral("Выход из аккаунта (в разработке)"));
        QCOMPARE(h->top<SettingsScreen>(), settings);
        QCOMPARE(h->stored(AuthService::kIsLoggedInKey), QStringLiteral("true"));
    }

    // Picking an accent and going back leaves the subtitle at the default accent. Only "Сохранить"
    // changes the subtitle and the page's accent name.
    void themeSubtitleFollowsASavedTheme()
    {
        QPushButton* entry = settings->entry("Темы и оформление");
        entry->click();
        auto* theme = waitTop<ThemeSettingsScreen>();
        QVERIFY(theme);
        theme->selectAccent("Мятный");
        theme->back();
        waitBackOnSettings();
        QCOMPARE(entry->property("subtitleText").toString(), QStringLiteral("Красно-оранжевый"));

        entry->click();
        theme = waitTop<ThemeSettingsScreen>();
        QVERIFY(theme);
        theme->selectAccent("Мятный");
        theme->save();
        waitBackOnSettings();
        QCOMPARE(entry->property("subtitleText").toString(), QStringLiteral("Мятный"));
        QCOMPARE(settings->state().accentName(), QStringLiteral("Мятный"));
    }
};

QTEST_MAIN(SettingsTest)
#include "settings_test.moc"
