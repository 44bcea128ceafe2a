// The services that the registration functions publish, reached the way the app reaches
// them: through the registry that installPlatformServices() fills.

#include "nelvik/test/await.h"
#include "platform_services.h"

#include "file_selector/dialog_file_selector.h"
#include "nelvik/plugins/audio_recorder.h"
#include "nelvik/plugins/deep_links.h"
#include "nelvik/plugins/emoji_data.h"
#include "nelvik/plugins/internal/plugin_module.h"
#include "nelvik/plugins/media_player.h"
#include "nelvik/plugins/platform_brightness.h"
#include "nelvik/plugins/platform_directories.h"
#include "nelvik/plugins/preferences_store.h"
#include "nelvik/plugins/registrations.h"
#include "nelvik/plugins/secure_store.h"
#include "nelvik/plugins/short_sound_player.h"
#include "nelvik/plugins/url_launcher.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QtTest>

#include <thread>

using namespace nelvik;
using namespace nelvik::plugins;
using namespace nelvik::test;

class PlatformServicesTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<engine::ServiceRegistry> _registry;

private slots:
    // Runs once before the first case, so every case below shares this one registry and any dialog
    // answer a case leaves installed carries into the next case until it is cleared with
    // setDialogAnswer({}).
    void initTestCase() { _registry = installPlatformServices(); }

    // The plugins' Qt Multimedia halves are modules of their own: registering maps none of
    // them, the first use of each service loads its module, and the service then works as
    // before. (First among the cases: no other case has used these services yet.)
    void heavyLibrariesLoadOnFirstUse()
    {
        // Reads the list of files mapped into this process and matches by substring, so
        // "libnelvik_" matches any of the app's modules; an unreadable maps file counts as not
        // mapped.
        const auto mapped = [](const char* name) {
            QFile maps(QStringLiteral("/proc/self/maps"));
            return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
        };
        // Installing the services alone must not have mapped Qt Multimedia or any of the app's
        // modules.
        QVERIFY(!mapped("libQt6Multimedia"));
        QVERIFY(!mapped("libnelvik_"));

        // The sound asset is taken from the source tree named by NELVIK_SOURCE_DIR.
        const QString sound =
            QDir(qEnvironmentVariable("NELVIK_SOURCE_DIR")).filePath(QStringLiteral("assets/sounds/send_message.mp3"));
        // await blocks until the result is ready; asking for the duration is the first use of this
        // service, so this call is what loads its module.
        const auto length = await(_registry->get<ShortSoundPlayer>()->duration(sound));
        QVERIFY(length.has_value() && length->count() > 0);
        // After that one call, both Qt Multimedia and the short-sound module are in the process.
        QVERIFY(mapped("libQt6Multimedia"));
        QVERIFY(mapped("libnelvik_short_sound.so"));
        // The failure names only the file, "sound.mp3", not the full "/nowhere/sound.mp3" path it
        // was given.
        QCOMPARE(failureOf(_registry->get<ShortSoundPlayer>()->play(QStringLiteral("/nowhere/sound.mp3"))),
                 QStringLiteral("Звуковой файл не найден: sound.mp3"));

        // The media module is still absent here, so loading the short-sound module did not pull it
        // in.
        QVERIFY(!mapped("libnelvik_media_audio_runtime.so"));
        auto player = _registry->get<MediaPlayerFactory>()->create();
        // create() is the first use that loads the module; get<>() on the registry alone does not.
        QVERIFY(mapped("libnelvik_media_audio_runtime.so"));
        // An ftp URL fails to open with a message, which shows the loaded player answers calls.
        QVERIFY(!failureOf(player->open(QUrl(QStringLiteral("ftp://example.org/a.m4a")))).isEmpty());

        QVERIFY(!mapped("libnelvik_audio_recorder.so"));
        // Same pattern for the recorder: the module appears on create(), and a new recorder starts
        // idle.
        auto recorder = _registry->get<AudioRecorderFactory>()->create();
        QVERIFY(mapped("libnelvik_audio_recorder.so"));
        QVERIFY(!recorder->isRecording());
    }

    // What the modules are looked up by: a clear error for a module or an entry that is not
    // there, the entry's address otherwise.
    void moduleEntriesAreFoundOrFailClearly_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QByteArray>("symbol");
        QTest::addColumn<QString>("failure"); // empty: found
        // An existing entry in a module that exists; the empty failure column tells the test
        // method to expect an address.
        QTest::newRow("found") << QStringLiteral("libnelvik_short_sound.so") << QByteArray("nelvik_short_sound_player_make")
                               << QString();
        QTest::newRow("no such module") << QStringLiteral("libnelvik_nothing.so") << QByteArray("make")
                                        << QStringLiteral("Модуль платформы не найден: libnelvik_nothing.so");
        // The module exists but lacks the entry; the message names both the module and the entry.
        QTest::newRow("no such entry")
            << QStringLiteral("libnelvik_short_sound.so") << QByteArray("nelvik_nothing_make")
            << QStringLiteral("Модуль платформы libnelvik_short_sound.so без точки входа nelvik_nothing_make");
    }
    void moduleEntriesAreFoundOrFailClearly()
    {
        QFETCH(QString, module);
        QFETCH(QByteArray, symbol);
        QFETCH(QString, failure);
        // moduleSymbol either returns an address or throws Error. A row with no throw must expect
        // no failure, and a thrown message must equal the expected one, so a throw on the "found"
        // row fails against the empty string.
        try {
            QVERIFY(internal::moduleSymbol(module, symbol.constData()));
            QVERIFY(failure.isEmpty());
        } catch (const Error& error) {
            QCOMPARE(error.message(), failure);
        }
    }

    // A module mapped ahead of its first use, from another thread, is the one that use finds;
    // a module that is nowhere has no path, and mapping that is a no-op.
    void moduleMappedAheadIsTheOneItsFirstUseFinds()
    {
        const auto mapped = [](const char* name) {
            QFile maps(QStringLiteral("/proc/self/maps"));
            return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
        };
        // A module found nowhere resolves to an empty path.
        QVERIFY(internal::modulePath(QStringLiteral("libnelvik_nothing.so")).isEmpty());
        // Mapping the empty path has to return quietly, since it is what a missing module resolves
        // to.
        internal::mapModule(QString());

        // The PDF module is used because no earlier case touches it, so it is still unmapped here.
        const QString path = internal::modulePath(QStringLiteral("libnelvik_pdf_pages.so"));
        QVERIFY(QFileInfo(path).isFile());
        QVERIFY(!mapped("libnelvik_pdf_pages.so"));
        // Mapped on a separate thread and joined, so the mapping is complete before the next
        // check.
        std::thread([path] { internal::mapModule(path); }).join();
        QVERIFY(mapped("libnelvik_pdf_pages.so"));
        // The lookup by module name finds the entry in the copy mapped ahead.
        QVERIFY(internal::moduleSymbol(QStringLiteral("libnelvik_pdf_pages.so"), "nelvik_pdf_pages_make"));
    }

    void registersEveryPluginInOrderAndPublishesEachService()
    {
        // The registration order array is copied into a vector of strings so it compares element
        // by element, order included, with what the registry recorded.
        std::vector<std::string> expected(std::begin(kRegistrationOrder), std::end(kRegistrationOrder));
        QCOMPARE(_registry->registeredPlugins(), expected);
        // Installing the services also made this registry the current one.
        QCOMPARE(engine::ServiceRegistry::current(), _registry.get());
        QVERIFY(_registry->get<SecureStore>());
        QVERIFY(_registry->get<PreferencesStore>());
        QVERIFY(_registry->get<PlatformBrightness>());
        QVERIFY(_registry->get<ShortSoundPlayer>());
        QVERIFY(_registry->get<MediaPlayerFactory>());
        QVERIFY(_registry->get<AudioRecorderFactory>());
        QVERIFY(_registry->get<FileSelector>());
        QVERIFY(_registry->get<UrlLauncher>());
        QVERIFY(_registry->get<DeepLinks>());
        QVERIFY(_registry->get<EmojiData>());
        QVERIFY(_registry->get<PlatformDirectories>());
    }

    void nameFiltersOfTheOpenDialog()
    {
        const QList<FileTypeGroup> groups = {
            {QStringLiteral("Документы"), {QStringLiteral("pdf"), QStringLiteral("docx")}},
            {QStringLiteral("Все файлы"), {QStringLiteral("*")}},
            {QStringLiteral("Пусто"), {}},
        };
        // Each extension becomes "*.ext", joined by spaces in parentheses after the label:
        // {"pdf","docx"} gives "(*.pdf *.docx)". "*" stays as it is, and an empty group also falls
        // back to "(*)".
        QCOMPARE(DialogFileSelector::nameFilters(groups),
                 QStringList({QStringLiteral("Документы (*.pdf *.docx)"), QStringLiteral("Все файлы (*)"),
                              QStringLiteral("Пусто (*)")}));
    }

    void answeredDialogsGiveTheChoiceCancelOrFailure()
    {
        auto* selector = _registry->get<FileSelector>();
        // Collects each request the installed answer receives, so the test can check what the
        // selector asked for.
        QList<OpenFileRequest> seen;
        // Installs a canned answer in place of showing a dialog; it stays installed until it is
        // cleared at the end of the case.
        answerFileDialogsWith(QStringLiteral("/tmp/report.pdf"), &seen);
        OpenFileRequest request;
        request.groups = {{QStringLiteral("Документы"), {QStringLiteral("pdf")}}};
        QCOMPARE(await(selector->openFile(request)), std::optional<QString>(QStringLiteral("/tmp/report.pdf")));
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first().groups.first().label, QStringLiteral("Документы"));

        // A nullopt answer stands for cancelling, and openFile then yields nullopt rather than a
        // failure.
        answerFileDialogsWith(std::nullopt);
        QCOMPARE(await(selector->openFile(request)), std::nullopt);

        // An exception thrown by the answer comes back as the request's failure message.
        answerFileDialogs([](const OpenFileRequest&) -> std::optional<QString> { throw Error(QStringLiteral("dialog broke")); });
        QCOMPARE(failureOf(selector->openFile(request)), QStringLiteral("dialog broke"));
        // Clears the canned answer so later cases reach the real dialog.
        selector->setDialogAnswer({});
    }

    // The real dialog, opened without a nested loop and answered as a user would.
    void realDialogGivesTheChosenFileOrNothing()
    {
        auto* selector = _registry->get<FileSelector>();
        // Clears any answer left installed, so the real QFileDialog is shown.
        selector->setDialogAnswer({});
        // The XXXXXX is replaced with unique characters and the .pdf suffix is kept; opening
        // creates the file so the dialog has an existing file to select.
        QTemporaryFile chosen(QDir::tempPath() + QStringLiteral("/nelvik-XXXXXX.pdf"));
        QVERIFY(chosen.open());
        OpenFileRequest request;
        request.groups = {{QStringLiteral("Документы"), {QStringLiteral("pdf")}}, {QStringLiteral("Все файлы"), {QStringLiteral("*")}}};

        // One round accepts and one cancels, each through the same request.
        for (const bool accept : {true, false}) {
            // openFile returns a pending result at once instead of blocking in a nested loop,
            // which lets the test find and drive the dialog.
            auto pending = selector->openFile(request);
            QFileDialog* dialog = nullptr;
            // Waits, up to the 5000 limit, until a visible QFileDialog is among the top-level
            // widgets.
            QVERIFY(spinUntil([&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                        dialog = d;
                return dialog != nullptr;
            }, 5000));
            QCOMPARE(dialog->nameFilters(), QStringList({QStringLiteral("Документы (*.pdf)"), QStringLiteral("Все файлы (*)")}));
            if (accept) {
                dialog->selectFile(chosen.fileName());
                // accept is invoked through the meta-object, the way a button press reaches the
                // slot.
                QMetaObject::invokeMethod(dialog, "accept");
                // The result is the absolute path of the chosen file.
                QCOMPARE(await(std::move(pending)), std::optional<QString>(QFileInfo(chosen.fileName()).absoluteFilePath()));
            } else {
                dialog->reject();
                QCOMPARE(await(std::move(pending)), std::nullopt);
            }
            // Deferred deletes are flushed until the old dialog leaves the top-level widgets, so
            // the next round cannot find the previous dialog.
            QVERIFY(spinUntil([&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return !QApplication::topLevelWidgets().contains(dialog);
            }, 5000));
        }
    }

    void imagePickerOffersImagesAndNoCamera()
    {
        auto* selector = _registry->get<FileSelector>();
        QList<OpenFileRequest> seen;
        // Gallery picking goes through the same dialog answer as openFile.
        answerFileDialogsWith(QStringLiteral("/tmp/photo.png"), &seen);
        PickImageOptions small{512, 512, 80};
        QCOMPARE(await(selector->pickImage(ImageSource::Gallery, small)), std::optional<QString>(QStringLiteral("/tmp/photo.png")));
        QCOMPARE(seen.size(), 1);
        // The request carries exactly one "Images" group with nine extensions, in this order.
        QCOMPARE(seen.first().groups.size(), 1);
        QCOMPARE(seen.first().groups.first().label, QStringLiteral("Images"));
        QCOMPARE(seen.first().groups.first().extensions,
                 QStringList({QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("bmp"),
                              QStringLiteral("webp"), QStringLiteral("gif"), QStringLiteral("tif"), QStringLiteral("tiff"),
                              QStringLiteral("apng")}));

        // Camera picking fails, and the seen count of one shows it never reached the dialog.
        QVERIFY(!failureOf(selector->pickImage(ImageSource::Camera)).isEmpty());
        QCOMPARE(seen.size(), 1); // the camera never opens a dialog
        selector->setDialogAnswer({});
    }

    void emojiPanelTableAndColourFont()
    {
        auto* emoji = _registry->get<EmojiData>();
        const QStringList all = emoji->panelEmojis();
        // The panel holds 112 entries; only three contain the U+FE0F variation selector.
        QCOMPARE(all.size(), 112);
        QCOMPARE(all.first(), QStringLiteral("😀"));
        QCOMPARE(all.last(), QStringLiteral("💩"));
        QCOMPARE(all.filter(QChar(0xFE0F)), QStringList({QStringLiteral("☹️"), QStringLiteral("✌️"), QStringLiteral("❤️")}));
        // The thumbs-up entry sits at index 72.
        QCOMPARE(all.indexOf(QStringLiteral("👍")), 72);
        QCOMPARE(emoji->categories().size(), 4);
        QVERIFY(emoji->hasColourFont());
        // At size 26 the emoji font resolves to the Noto Color Emoji family.
        QCOMPARE(QFontInfo(emoji->emojiFont(26)).family(), QStringLiteral("Noto Color Emoji"));
    }

    void directoriesExistAndAreAbsolute()
    {
        auto* dirs = _registry->get<PlatformDirectories>();
        for (const QString& dir : {dirs->documentsDirectory(), dirs->temporaryDirectory()}) {
            QVERIFY2(QDir::isAbsolutePath(dir) && QFileInfo(dir).isDir(), qPrintable(dir));
            // Neither path ends with a slash.
            QVERIFY(!dir.endsWith(QLatin1Char('/')));
        }
        // The documents directory lies in this test's own home.
        QVERIFY(dirs->documentsDirectory().startsWith(QDir::homePath()));
    }

    void deepLinksKeepTheLatestAndDropNonsense()
    {
        auto* links = _registry->get<DeepLinks>();
        QSignalSpy received(links, &DeepLinks::linkReceived);
        // Only the first URL is emitted; "not a link" is dropped without a signal.
        links->deliver(QUrl(QStringLiteral("nelvik://login-callback#access_token=x")));
        links->deliver(QUrl(QStringLiteral("not a link")));
        QCOMPARE(received.count(), 1);
        // The dropped delivery did not replace the stored link, which stays the last valid one.
        QCOMPARE(links->latestLink(), std::optional<QUrl>(QUrl(QStringLiteral("nelvik://login-callback#access_token=x"))));
    }
};

// QTEST_MAIN is used here, not the GUI-less variant, because a case shows a real QFileDialog,
// which needs the widget application.
QTEST_MAIN(PlatformServicesTest)
#include "platform_services_test.moc"
