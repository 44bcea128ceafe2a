// The profile page against a dev server: what it loads (the row, the message count, the
// gifts), the placeholders of a missing or sparse row, changing and removing the avatar
// (bytes, object name, content type, refusals, a second pick, a result after leaving the
// pane), copying, and signing out.

#include "profile_harness.h"

#include "platform_services.h"

#include "screens/auth/auth_screen.h"
#include "screens/home/chat_pane_factory.h"
#include "screens/home/home_desktop_screen.h"
#include "screens/home/home_screen.h"
#include "screens/profile/gift_chips_view.h"
#include "screens/profile/profile_format.h"
#include "screens/profile/profile_avatar.h"
#include "screens/profile/profile_screen.h"

#include "nelvik/backend/backend_client.h"
#include "services/auth_service.h"
#include "services/chat_service.h"
#include "toolkit/bottom_sheet.h"
#include "toolkit/confirm_dialog.h"
#include "toolkit/modal_dialog.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace nelvik;
using namespace nelvik::app;
using nelvik::test::AccountHarness;
using nelvik::test::await;

namespace {

// A missing label gives a "<no name>" marker instead of an empty text, so a check that expects ""
// (as the empty-name row does) cannot pass by accident.
QString labelText(QWidget* screen, const char* name)
{
    auto* label = screen->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
}

// Encodes a 64×64 image of one colour as PNG in memory; the avatar tests compare the stored object
// with these bytes one by one.
QByteArray pngBytes()
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(QColor(0x2B, 0x7D, 0xB8));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Result of a raw HTTP request; status keeps 0 when the reply carries no HTTP status, for example
// when the connection failed.
struct Fetched {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
};

// Sends any method on a network manager that exists only for this call, then spins the event loop
// for up to 10 s; a timeout is not reported apart from the reply's state, so callers see it
// through status and body.
Fetched fetch(const QUrl& url, const QByteArray& method = "GET", const QByteArray& body = {},
              const QList<QPair<QByteArray, QByteArray>>& headers = {})
{
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply* reply = network.sendCustomRequest(request, method, body);
    (void)QTest::qWaitFor([&] { return reply->isFinished(); }, 10000);
    Fetched out{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                reply->header(QNetworkRequest::ContentTypeHeader).toByteArray()};
    reply->deleteLater();
    return out;
}

} // namespace

class ProfileFlowTest : public QObject {
    Q_OBJECT
private:
    // Harness holding the dev server, the shown window, the toast and the stored values; init
    // builds a new one and cleanup destroys it.
    std::unique_ptr<AccountHarness> h;
    // Folder for files that the file dialogs are made to return.
    std::unique_ptr<QTemporaryDir> files;
    // Server ids of the two users and of their direct room, set in init.
    QString alice, bob, direct;

    QJsonObject aliceRow()
    {
        // Reads Alice's row from the server itself and not through the app, so checks see what was
        // really stored; the filter uses the "eq." operator form on id.
        return h->server().selectRows("users", QUrlQuery{{"id", "eq." + alice}}).first().toObject();
    }
    void signInAlice() { test::signIn("alice", alice, "alice@example.com", "secret1"); }
    // Written as Alice's own client would (after signInAlice).
    void setAvatar(const QString& url)
    {
        // Awaited so the row already holds the URL before the profile loads it.
        await(backend::BackendClient::instance().from("users").update({{"avatar_url", url}}).eq("id", alice).execute());
    }

    // The home screen with its profile pane open, once the profile has loaded.
    ProfileScreen* openProfile(HomeDesktopScreen** homeOut = nullptr)
    {
        auto* page = h->show(new HomeScreen);
        auto* home = page->findChild<HomeDesktopScreen*>();
        // The home screen loads first; a 10 s timeout returns nullptr, which the caller's QVERIFY
        // turns into a failure.
        if (!QTest::qWaitFor([&] { return !home->state().isLoading(); }, 10000))
            return nullptr;
        home->state().openProfile();
        // The pane exists only after openProfile; a failed cast also yields nullptr.
        auto* profile = qobject_cast<ProfileScreen*>(home->profilePane());
        if (!profile || !QTest::qWaitFor([&] { return !profile->state().isLoading(); }, 10000))
            return nullptr;
        if (homeOut)
            *homeOut = home;
        return profile;
    }
    // A picked file at `relative` under the test's folder.
    QString pickedFile(const QString& relative, const QByteArray& bytes)
    {
        // relative may name sub-folders, which mkpath creates, so names such as "pics/photo.webp"
        // or "my.photos/avatar" work.
        const QString path = files->filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        file.close();
        // File dialogs now answer with this path, so a gallery pick returns it without a user.
        test::answerFileDialogsWith(path);
        return path;
    }

private slots:
    void init()
    {
        h = std::make_unique<AccountHarness>();
        files = std::make_unique<QTemporaryDir>();
        // Alice gets every optional field so each profile value has something to show; Bob has
        // only the required ones.
        alice = h->server().createUser("alice", "secret1", "Алиса", "alice@example.com",
                                       {{"phone", "79991234567"},
                                        {"birth_date", "1990-03-05"},
                                        {"role", "moderator"},
                                        {"bio", "Люблю горы"},
                                        {"invite_code", "ALICE-42"}});
        bob = h->server().createUser("bob", "secret2", "Боб", "bob@example.com");
        // A direct room of the two users with an empty name; their messages and Bob's chat list
        // use it.
        direct = h->server().createRoom("direct", "", {alice, bob});
        // Chat panes become plain labels, so no real chat screen is built behind the profile.
        ChatPaneFactory::set([](const Chat& c, const User&, QWidget* parent) { return new QLabel(c.name, parent); });
    }
    void cleanup()
    {
        // An empty function takes the place of the label factory from init, so it does not reach
        // tests that run later.
        ChatPaneFactory::set({});
        h.reset();
        files.reset();
    }

    void showsTheRowCountsAndGiftsNewestFirst()
    {
        // Alice sends 3 messages and Bob 2 in the same room; the profile must count only Alice's,
        // giving 3.
        h->server().insertMessages(direct, alice, 3);
        h->server().insertMessages(direct, bob, 2);
        // The second gift has no emoji; its chip is expected to show 🎁 in its place.
        const QJsonArray gifts = h->server().insertRows(
            "gifts", {QJsonObject{{"emoji", "🌹"}, {"name", "Роза"}}, QJsonObject{{"name", "Сюрприз"}}});
        // Two gifts go to Alice, dated January and February, and one goes to Bob; Alice's count is
        // 2, and the February gift (Сюрприз) comes first.
        h->server().insertRows("user_gifts",
                               {QJsonObject{{"user_id", alice}, {"from_user_id", bob},
                                            {"gift_id", gifts[0].toObject()["id"]}, {"created_at", "2026-01-01T10:00:00"}},
                                QJsonObject{{"user_id", alice}, {"from_user_id", bob},
                                            {"gift_id", gifts[1].toObject()["id"]}, {"created_at", "2026-02-01T10:00:00"}},
                                QJsonObject{{"user_id", bob}, {"from_user_id", alice},
                                            {"gift_id", gifts[0].toObject()["id"]}}});
        signInAlice();
        ProfileScreen* profile = openProfile();
        QVERIFY(profile);
        // Gifts load apart from the profile row, so their end is awaited as well.
        QTRY_VERIFY(!profile->state().isGiftsLoading());
        const ProfileScreenState& s = profile->state();
        QCOMPARE(labelText(profile, "profileName"), QStringLiteral("Алиса"));
        QCOMPARE(profile->findChild<QPushButton*>("tagChip")->text(), QStringLiteral("@alice"));
        QCOMPARE(labelText(profile, "profileBio"), QStringLiteral("Люблю горы"));
        // Only the start is fixed; the bracketed part after the date is not checked.
        QVERIFY(labelText(profile, "birthDateValue").startsWith(QStringLiteral("5 марта 1990 года (")));
        // The stored 79991234567 is shown as +7 (999) 123-45-67.
        QCOMPARE(labelText(profile, "phoneValue"), QStringLiteral("+7 (999) 123-45-67"));
        QCOMPARE(labelText(profile, "inviteCodeValue"), QStringLiteral("ALICE-42"));
        // Nothing records an inviter, and the code's own holder is no inviter of herself.
        QCOMPARE(labelText(profile, "inviterValue"), QStringLiteral("Никто"));
        QCOMPARE(s.messageCount(), 3);
        QCOMPARE(labelText(profile, "messageCountValue"), QStringLiteral("3"));
        QCOMPARE(s.giftCount(), 2);
        QCOMPARE(labelText(profile, "giftCountValue"), QStringLiteral("2"));
        QCOMPARE(profile->giftChips()->chipTexts(), (QStringList{"🎁 Сюрприз", "🌹 Роза"}));
        // The newest gift was sent by Bob, whose tag is joined into the gift entry.
        QCOMPARE(s.gifts().first()["from_user"].toObject()["tag"].toString(), QStringLiteral("bob"));
        // The role "moderator" maps to the Verified badge.
        QCOMPARE(ProfileFormat::roleBadge(s.role()), ProfileFormat::Badge::Verified);
    }

    // What shows when the stored identity or the row lacks something.
    void placeholders_data()
    {
        QTest::addColumn<QString>("storedTag");
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<bool>("giftsLoaded");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tagChip");
        // Where no row is found, gifts stay loading, which the test checks; where a row exists,
        // its gifts finish loading with none.
        QTest::newRow("nothing stored") << QString() << QJsonObject() << false << "Имя" << "@username";
        QTest::newRow("no row for the tag") << "ghost" << QJsonObject() << false << "Имя" << "@username";
        QTest::newRow("a row of a tag only") << "sparse" << QJsonObject{{"tag", "sparse"}} << true << "Имя" << "@sparse";
        // An empty stored name is shown empty and not as the placeholder Имя, and empty phone and
        // bio count as missing.
        QTest::newRow("an empty name") << "blank" << QJsonObject{{"tag", "blank"}, {"name", ""}, {"phone", ""}, {"bio", ""}}
                                       << true << "" << "@blank";
    }
    void placeholders()
    {
        QFETCH(QString, storedTag);
        QFETCH(QJsonObject, row);
        QFETCH(bool, giftsLoaded);
        QFETCH(QString, name);
        QFETCH(QString, tagChip);
        // Used when no row is created, so a stored tag then points at a user the server does not
        // have.
        QString id = QStringLiteral("no-such-id");
        if (!row.isEmpty())
            id = h->server().createUserRowOnly(row);
        if (!storedTag.isEmpty())
            await(AuthService().saveUser(storedTag, id));
        // The profile screen is shown by itself, without the home screen around it.
        auto* profile = h->show(new ProfileScreen);
        QTRY_VERIFY(!profile->state().isLoading());
        if (giftsLoaded)
            QTRY_VERIFY(!profile->state().isGiftsLoading());
        QCOMPARE(profile->state().isGiftsLoading(), !giftsLoaded);
        QCOMPARE(labelText(profile, "profileName"), name);
        // Every row here ends with "?" as the avatar letter, even a row that has a tag.
        QCOMPARE(profile->state().avatarLetter(), QStringLiteral("?"));
        QCOMPARE(profile->findChild<QPushButton*>("tagChip")->text(), tagChip);
        QVERIFY(profile->findChild<QWidget*>("bioCard")->isHidden());
        // Missing and empty values alike read Не указан, and the copy button for the invite code
        // stays hidden.
        for (const char* value : {"birthDateValue", "phoneValue", "inviteCodeValue"})
            QCOMPARE(labelText(profile, value), QStringLiteral("Не указан"));
        QVERIFY(profile->findChild<QPushButton*>("copyInviteCode")->isHidden());
        QCOMPARE(labelText(profile, "inviterValue"), QStringLiteral("Никто"));
        QCOMPARE(labelText(profile, "giftCountValue"), QStringLiteral("0"));
        QCOMPARE(labelText(profile, "messageCountValue"), QStringLiteral("0"));
    }

    // The object holds the file's bytes under a name and type that follow the file's own name.
    void avatarChange_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QByteArray>("contentType");
        // The extension is lowercased to "png" and gives image/png.
        QTest::newRow("png in capitals") << "photo.PNG" << "png" << QByteArray("image/png");
        QTest::newRow("webp") << "pics/photo.webp" << "webp" << QByteArray("image/webp");
        // The dot in the folder is no extension: a bare name gets "jpg" and image/jpeg.
        QTest::newRow("dotted folder, bare name") << "my.photos/avatar" << "jpg" << QByteArray("image/jpeg");
        // An extension with # and ? is kept but percent-encoded in the URL, and a type that is not
        // recognised falls back to image/jpeg.
        QTest::newRow("an extension that is no URL text") << "x/weird.p#g?x" << "p#g?x" << QByteArray("image/jpeg");
    }
    void avatarChange()
    {
        QFETCH(QString, file);
        QFETCH(QString, extension);
        QFETCH(QByteArray, contentType);
        // Every row uploads PNG bytes, so the content type is seen to follow the name and not the
        // data.
        const QByteArray bytes = pngBytes();
        pickedFile(file, bytes);
        signInAlice();
        ProfileScreen* profile = openProfile();
        QVERIFY(profile);
        // detach() starts the pick without waiting; the toast below marks its end.
        profile->state().pickAvatar(plugins::ImageSource::Gallery).detach();
        QTRY_COMPARE_WITH_TIMEOUT(h->toast(), QStringLiteral("Аватарка обновлена"), 10000);
        QVERIFY(!profile->state().isAvatarBusy());

        const QString url = aliceRow()["avatar_url"].toString();
        QCOMPARE(profile->state().avatarUrl(), url);
        // Expected form: the public avatars bucket, then avatars/<Alice's id>.<extension>.
        const QString prefix = h->server().baseUrl().toString() + "/storage/v1/object/public/avatars/avatars/" + alice + ".";
        // Percent-encoding keeps # and ? from ending the URL's path, so the URL must end in the
        // encoded form.
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(extension));
        QVERIFY2(url.startsWith(prefix) && url.endsWith("." + encoded), qPrintable(url));
        // The public URL must serve back the same bytes with the type chosen at upload.
        const Fetched object = fetch(QUrl(url));
        QCOMPARE(object.status, 200);
        QCOMPARE(object.body, bytes);
        QCOMPARE(object.contentType, contentType);

        // Bob's chat list, after its next load, shows Alice with the new picture.
        await(AuthService().saveUser("bob", bob));
        const QList<Chat> chats = await(ChatService().getMyChats());
        QCOMPARE(chats.size(), 1);
        // Bob's only chat is the direct room, and its avatar is now Alice's new URL.
        QCOMPARE(chats.first().avatarUrl, url);
    }

    void refusedUploadKeepsTheAvatar()
    {
        // An earlier avatar that the refused upload must leave on the screen and in the row.
        const QString before = h->server().baseUrl().toString() + "/storage/v1/object/public/avatars/old.png";
        pickedFile("photo.png", pngBytes());
        signInAlice();
        setAvatar(before);
        ProfileScreen* profile = openProfile();
        QVERIFY(profile);
        // Set after the profile has loaded, so only the upload is refused with 400.
        h->server().failRequests("PUT", "/storage/v1/object/avatars", 400);
        profile->state().pickAvatar(plugins::ImageSource::Gallery).detach();
        QTRY_VERIFY_WITH_TIMEOUT(h->toast().has_value(), 10000);
        const QString prefix = QStringLiteral("Ошибка загрузки аватарки: Exception: HTTP 400: ");
        // The toast carries the HTTP status and the server's fault text after a fixed prefix.
        QVERIFY2(h->toast()->startsWith(prefix) && h->toast()->contains("Injected fault"), qPrintable(*h->toast()));
        QVERIFY(!profile->state().isAvatarBusy());
        QCOMPARE(profile->state().avatarUrl(), before);
        QCOMPARE(aliceRow()["avatar_url"].toString(), before);
    }

    void withoutSessionNothingIsSent()
    {
        pickedFile("photo.png", pngBytes());
        // Tag and id are stored, but no sign-in happens, so there is no session.
        await(AuthService().saveUser("alice", alice));
        ProfileScreen* profile = openProfile();
        QVERIFY(profile);
        // The log is cleared after loading, so the count below covers only the pick.
        h->server().clearRequestLog();
        await(profile->state().pickAvatar(plugins::ImageSource::Gallery));
        QCOMPARE(h->toast(), QStringLiteral("Вы не авторизованы! Войдите заново"));
        QCOMPARE(h->server().countRequests("PUT", "/storage/v1/object/avatars"), 0);
    }

    void cameraEndsWithoutTrace()
    {
        signInAlice();
        ProfileScreen* profile = openProfile();
        QVERIFY(profile);
        // Awaited to the end: a camera pick here ends with no toast and no busy state.
        await(profile->state().pickAvatar(plugins::ImageSource::Camera));
        QCOMPARE(h->toast(), std::nullopt);
        QVERIFY(!profile->state().isAvatarBusy());
    }

    void secondPickWhileUploadingStartsNothing()
    {
        pickedFile("photo.png", pngBytes());
        signInAlice();
        ProfileScreen* profile = openProfile();
        QVERIFY(profile);
        h->server().clearRequestLog();
        // Holds each upload for 1.5 s, so the second pick and the removal arrive while the first
        // upload runs.
        h->server().delayRequests("PUT", "/storage/v1/object/avatars", 1500);
        profile->state().pickAvatar(plugins::ImageSource::Gallery).detach();
        QTRY_VERIFY(profile->state().isAvatarBusy());
        // Both calls are ignored while an upload runs: no second upload and no confirm dialog.
        profile->state().pickAvatar(plugins::ImageSource::Gallery).detach();
        profile->state().deleteAvatar().detach();
        QVERIFY(h->window().findChildren<ConfirmDialog*>().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(h->toast(), QStringLiteral("Аватарка обновлена"), 10000);
        // Exactly one upload and one row update, both from the first pick.
        QCOMPARE(h->server().countRequests("PUT", "/storage/v1/object/avatars"), 1);
        QCOMPARE(h->server().countRequests("PATCH", "/rest/v1/users"), 1);
    }

    void resultAfterLeavingThePaneChangesNothing()
    {
        pickedFile("photo.png", pngBytes());
        signInAlice();
        HomeDesktopScreen* home = nullptr;
        ProfileScreen* profile = openProfile(&home);
        QVERIFY(profile);
        // The QPointer becomes null once the pane is destroyed, which leaving it causes.
        QPointer<ProfileScreen> guard(profile);
        // A 0.8 s delay keeps the upload running while the pane closes.
        h->server().delayRequests("PUT", "/storage/v1/object/avatars", 800);
        profile->state().pickAvatar(plugins::ImageSource::Gallery).detach();
        QTRY_VERIFY(profile->state().isAvatarBusy());
        home->state().goBackToChats();
        QTRY_VERIFY(!guard);
        // The backend work runs to its end; the screen that started it is gone, so no toast.
        QTRY_VERIFY_WITH_TIMEOUT(!aliceRow()["avatar_url"].toString().isEmpty(), 10000);
        // The screen that would show the toast is gone, so none appears.
        QCOMPARE(h->toast(), std::nullopt);
        // Opening the pane again loads the new avatar.
        home->state().openProfile();
        // A new pane instance; the one the upload started from no longer exists.
        auto* again = qobject_cast<ProfileScreen*>(home->profilePane());
        QTRY_VERIFY(!again->state().isLoading());
        QVERIFY(again->state().hasAvatar());
    }

    void removal_data()
    {
        QTest::addColumn<QString>("answer"); // the button pressed, or "" to tap beside the dialog
        QTest::addColumn<bool>("removed");
        QTest::newRow("confirmed") << QString::fromLatin1(ConfirmDialog::kConfirmButtonName) << true;
        QTest::newRow("cancelled") << QString::fromLatin1(ConfirmDialog::kCancelButtonName) << false;
        QTest::newRow("dismissed") << QString() << false;
    }
    void removal()
    {
        QFETCH(QString, answer);
        QFETCH(bool, removed);
        const QString url = h->server().baseUrl().toString() + "/storage/v1/object/public/avatars/a.png";
        signInAlice();
        setAvatar(url);
        ProfileScreen* profile = openProfile();
        QVERIFY(profile);
        QVERIFY(profile->state().hasAvatar());
        profile->state().deleteAvatar().detach();
        ModalDialog* dialog = nullptr;
        // The dialog appears after deleteAvatar has started, so it is polled for.
        QTRY_VERIFY((dialog = h->window().findChild<ModalDialog*>()) != nullptr);
        QCOMPARE(dialog->findChild<QLabel*>("confirmTitle")->text(), QStringLiteral("Удалить аватарку?"));
        if (answer.isEmpty())
            dialog->dismiss();
        else
            dialog->findChild<QPushButton*>(answer)->click();
        if (removed) {
            QTRY_COMPARE(h->toast(), QStringLiteral("Аватарка удалена"));
            // Removal stores null in the row, not an empty string.
            QVERIFY(aliceRow()["avatar_url"].isNull());
            QVERIFY(!profile->state().hasAvatar());
        } else {
            (void)QTest::qWaitFor([&] { return !profile->state().isAvatarBusy(); });
            QCOMPARE(h->toast(), std::nullopt);
            QCOMPARE(aliceRow()["avatar_url"].toString(), url);
            QVERIFY(profile->state().hasAvatar());
        }
        QVERIFY(!profile->state().isAvatarBusy());
    }

    void sheetOffersRemovalOnlyWithAvatar_data()
    {
        QTest::addColumn<bool>("withAvatar");
        QTest::newRow("with an avatar") << true;
        QTest::newRow("without") << false;
    }
    void sheetOffersRemovalOnlyWithAvatar()
    {
        QFETCH(bool, withAvatar);
        signInAlice();
        // The URL is never loaded; the row only needs an avatar for the sheet to offer removal.
        if (withAvatar)
            setAvatar("http://127.0.0.1:1/a.png");
        ProfileScreen* profile = openProfile();
        QVERIFY(profile);
        // A click on the avatar opens the sheet of choices.
        QTest::mouseClick(profile->avatar(), Qt::LeftButton);
        BottomSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = h->window().findChild<BottomSheet*>()) != nullptr);
        QVERIFY(sheet->findChild<QPushButton*>("galleryOption"));
        QVERIFY(sheet->findChild<QPushButton*>("cameraOption"));
        // Gallery and camera show in both rows; removal shows only with an avatar.
        QCOMPARE(sheet->findChild<QPushButton*>("deleteAvatarOption") != nullptr, withAvatar);
        // Closes the sheet before cleanup destroys the harness.
        sheet->dismiss();
    }

    void copiesTagAndInviteCode()
    {
        signInAlice();
        ProfileScreen* profile = openProfile();
        QVERIFY(profile);
        profile->findChild<QPushButton*>("tagChip")->click();
        // The tag chip copies the tag with its @ in front.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("@alice"));
        QCOMPARE(h->toast(), QStringLiteral("Тэг скопирован"));
        profile->findChild<QPushButton*>("copyInviteCode")->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("ALICE-42"));
        QCOMPARE(h->toast(), QStringLiteral("Код приглашения скопирован"));
    }

    void signOutEndsTheSessionEverywhere()
    {
        signInAlice();
        ProfileScreen* profile = openProfile();
        QVERIFY(profile);
        // Kept to try its refresh token after signing out.
        const auto session = backend::BackendClient::instance().auth().currentSession();
        QVERIFY(session);
        // Key under which the client stores the session, checked before and after sign-out.
        const QString sessionKey = backend::BackendClient::instance().auth().storageKey();
        QVERIFY(h->stored(sessionKey).has_value());
        // Signing in sets Alice online on the server; waiting for it gives the later offline check
        // its meaning.
        QTRY_COMPARE(aliceRow()["status"].toString(), QStringLiteral("online"));

        profile->findChild<QPushButton*>("logoutButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(h->top<AuthScreen>() != nullptr, 10000);
        // After sign-out the auth screen is the only page left.
        QCOMPARE(h->pageCount(), 1);
        for (const char* key : {AuthService::kUserTagKey, AuthService::kUserIdKey, AuthService::kIsLoggedInKey})
            QCOMPARE(h->stored(QString::fromLatin1(key)), std::nullopt);
        QCOMPARE(h->stored(sessionKey), std::nullopt);
        QVERIFY(!backend::BackendClient::instance().auth().currentSession());
        QCOMPARE(aliceRow()["status"].toString(), QStringLiteral("offline"));
        // The server no longer accepts the refresh token of the ended session.
        const Fetched refresh =
            fetch(QUrl(h->server().baseUrl().toString() + "/auth/v1/token?grant_type=refresh_token"), "POST",
                  QJsonDocument(QJsonObject{{"refresh_token", session->refreshToken}}).toJson(),
                  {{"apikey", h->server().publishableKey().toUtf8()}, {"Content-Type", "application/json"}});
        // Only a 4xx answer counts as a refused token; a 5xx answer, or status 0 from a request
        // that timed out in fetch, fails the check.
        QVERIFY2(refresh.status >= 400 && refresh.status < 500, refresh.body.constData());
    }
};

// A full application, as the widgets and the clipboard need one.
QTEST_MAIN(ProfileFlowTest)
#include "profile_flow_test.moc"
