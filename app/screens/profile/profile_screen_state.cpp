/*
 * Holds the signed-in user's profile fields and fills them from the backend in coroutines. Every
 * change ends in changed, which the owning screen turns into a redraw. loadProfile runs a fixed
 * chain: the stored tag selects the users row, then the inviter and the message count are fetched,
 * the fields are set together, and the gifts load last. Avatar upload and removal share
 * _avatarBusy, so only one change runs at a time. Each coroutine holds a Guard and checks it after
 * every await before touching members or the view.
 */
#include "screens/profile/profile_screen_state.h"

#include "screens/auth/auth_screen.h"
#include "screens/profile/profile_format.h"
#include "screens/profile/profile_logging.h"

#include "main/app_context.h"
#include "main/deferred_secure_store.h"
#include "models/backend_schema.h"
#include "nelvik/backend/backend_client.h"
#include "nelvik/core/awaitables.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/guard.h"
#include "nelvik/plugins/secure_store.h"
#include "services/auth_service.h"
#include "toolkit/confirm_dialog.h"
#include "toolkit/navigator.h"
#include "widgets/toast/toast.h"

#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QWidget>

#include <memory>

namespace nelvik::app {

namespace users = schema::users;

namespace {

// Only a JSON string counts as a value. A missing, null or non-string column gives nullopt. For
// example, a null bio reads as absent, while an empty string is kept as an empty value.
std::optional<QString> text(const QJsonObject& row, const char* column)
{
    const QJsonValue value = row.value(QLatin1String(column));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

void copyToClipboard(const QString& text)
{
    // Without a clipboard the copy silently does nothing.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

// Used with unique_ptr so a network reply is released through deleteLater on every exit path, not
// deleted on the spot.
struct LaterDeleter {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// The trailing slash of the base URL is stripped first, so joining it with "/storage/v1/object/"
// never gives a doubled slash.
QString storageUrl(const QString& tail)
{
    const backend::BackendClient& client = backend::BackendClient::instance();
    return client.baseUrl().toString(QUrl::StripTrailingSlash) + QStringLiteral("/storage/v1/object/") + tail;
}

} // namespace

// The view is both the QObject parent and the anchor for toasts, dialogs and navigation.
ProfileScreenState::ProfileScreenState(QWidget* view) : QObject(view), _view(view) {}

QString ProfileScreenState::displayName() const
{
    return _name.value_or(QStringLiteral("Имя"));
}

QString ProfileScreenState::tagChipText() const
{
    return _tag.value_or(QStringLiteral("username"));
}

// The first character of the name, upper-cased: "anna" gives "A". A missing or empty name gives
// "?".
QString ProfileScreenState::avatarLetter() const
{
    if (!_name || _name->isEmpty())
        return QStringLiteral("?");
    return _name->left(1).toUpper();
}

// Emitting here lets the avatar's busy look follow every busy change.
void ProfileScreenState::setBusy(bool busy)
{
    _avatarBusy = busy;
    emit changed();
}

Task<void> ProfileScreenState::loadProfile()
{
    Guard guard(this);
    QString failure;
    try {
        // Without a secure store no tag is read, and the load ends as if nothing were stored.
        plugins::SecureStore* store = DeferredSecureStore::instance();
        // Kept out of a conditional expression: GCC 12 mishandles a co_await inside one.
        std::optional<QString> storedTag;
        if (store)
            storedTag = co_await store->read(QString::fromLatin1(AuthService::kUserTagKey));
        if (!guard)
            co_return;
        // No stored tag: loading ends and the page shows its fallback texts.
        if (!storedTag) {
            _isLoading = false;
            emit changed();
            co_return;
        }
        auto& client = backend::BackendClient::instance();
        const std::optional<QJsonObject> row =
            co_await client.from(users::kTable).select(QStringLiteral("*")).eq(users::kTag, *storedTag).maybeSingle();
        if (!guard)
            co_return;
        // No users row has this tag: loading ends with the fields left as they were.
        if (!row) {
            _isLoading = false;
            emit changed();
            co_return;
        }
        const QString id = row->value(QLatin1String(users::kId)).toString();
        const std::optional<QString> inviteCode = text(*row, users::kInviteCode);

        std::optional<QString> inviter;
        // The inviter is looked up only when the row has an invite code.
        if (inviteCode)
            inviter = co_await loadInviterName(id, *inviteCode);
        if (!guard)
            co_return;
        // Only message ids are selected. The count is the size of the returned array.
        const QJsonArray messages = co_await client.from(schema::messages::kTable)
                                        .select(QLatin1String(schema::messages::kId))
                                        .eq(schema::messages::kProfileId, id)
                                        .execute();
        if (!guard)
            co_return;
        // All fields are assigned together after the last profile await, so the screen never shows
        // a half-filled profile.
        _name = text(*row, users::kName);
        _tag = text(*row, users::kTag);
        _phone = text(*row, users::kPhone);
        _inviteCode = inviteCode;
        _inviterName = inviter;
        _birthDate = text(*row, users::kBirthDate);
        _role = text(*row, users::kRole);
        _bio = text(*row, users::kBio);
        _avatarUrl = text(*row, users::kAvatarUrl);
        _messageCount = int(messages.size());
        // The page switches to the profile before the gifts arrive. The gifts body keeps its own
        // spinner until then.
        _isLoading = false;
        emit changed();
        co_await loadUserGifts();
        co_return;
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    qCDebug(lcProfile).noquote() << QStringLiteral("Ошибка загрузки профиля: ") + failure;
    if (!guard)
        co_return;
    _isLoading = false;
    emit changed();
}

Task<std::optional<QString>> ProfileScreenState::loadInviterName(QString ownerId, QString inviteCode)
{
    // Nothing records who invited whom: the row that holds this code is the owner's own, which
    // is no inviter. Only another row with the code would name one, and a failing look-up
    // leaves the row empty instead of failing the whole page.
    QString failure;
    try {
        // The owner's own row is excluded, and at most one other holder is fetched.
        const QJsonArray holders = co_await backend::BackendClient::instance()
                                       .from(users::kTable)
                                       .select(QStringLiteral("id,name"))
                                       .eq(users::kInviteCode, inviteCode)
                                       .neq(users::kId, ownerId)
                                       .limit(1)
                                       .execute();
        if (holders.isEmpty())
            co_return std::nullopt;
        // A holder whose name is not a string still gives nullopt.
        co_return text(holders.first().toObject(), users::kName);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    qCDebug(lcProfile).noquote() << QStringLiteral("Ошибка загрузки пригласившего: ") + failure;
    co_return std::nullopt;
}

// Fills the gift list for the user id from AuthService, newest first, and clears the gifts spinner
// on every path where this object still exists.
Task<void> ProfileScreenState::loadUserGifts()
{
    Guard guard(this);
    QString failure;
    try {
        AuthService auth;
        const std::optional<QString> userId = co_await auth.getCurrentUserId();
        if (!guard)
            co_return;
        // No current user: the spinner stops and the gift list is left as it was.
        if (!userId) {
            _giftsLoading = false;
            emit changed();
            co_return;
        }
        // Built outside the co_await: GCC 12 destroys a braced temporary inside one twice.
        const backend::RestQuery query = backend::BackendClient::instance()
                                             .from(schema::user_gifts::kTable)
                                             .select(QLatin1String(schema::user_gifts::kSelectWithGiftAndGiver))
                                             .eq(QStringLiteral("user_id"), *userId)
                                             .order(QStringLiteral("created_at"), {.ascending = false});
        const QJsonArray rows = co_await query.execute();
        if (!guard)
            co_return;
        // The list is replaced, not appended to, so a repeated load never doubles gifts.
        _gifts.clear();
        for (const QJsonValue& value : rows)
            _gifts << value.toObject();
        // The count is taken from the list, so the stat, the badge and the chips always agree.
        _giftCount = int(_gifts.size());
        _giftsLoading = false;
        emit changed();
        co_return;
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    qCDebug(lcProfile).noquote() << QStringLiteral("Ошибка загрузки подарков: ") + failure;
    if (!guard)
        co_return;
    _giftsLoading = false;
    emit changed();
}

Task<void> ProfileScreenState::pickAvatar(plugins::ImageSource source)
{
    Guard guard(this);
    // One avatar change at a time: a second pick while one runs would race it to users.avatar_url.
    if (_avatarBusy)
        co_return;
    auto& client = backend::BackendClient::instance();
    // Without a session the user is told to sign in again.
    if (!client.auth().currentSession()) {
        Toast::error(_view, QStringLiteral("Вы не авторизованы! Войдите заново"));
        co_return;
    }
    // Without a file selector service the pick ends silently.
    auto* picker = AppContext::service<plugins::FileSelector>();
    if (!picker)
        co_return;
    std::optional<QString> picked;
    try {
        // A named value: GCC 12 destroys a braced temporary inside a co_await twice.
        const plugins::PickImageOptions size{.maxWidth = 512, .maxHeight = 512, .imageQuality = 80};
        picked = co_await picker->pickImage(source, size);
    } catch (const std::exception& e) {
        // The desktop picker has no camera: that source ends here without a visible effect.
        qCDebug(lcProfile).noquote() << QStringLiteral("Выбор изображения не удался: ") + errorText(e);
        co_return;
    }
    // The checks are repeated after the picker: the screen may be gone, the pick cancelled, or
    // another change started while the picker was open.
    if (!guard || !picked || _avatarBusy)
        co_return;

    // Busy is set before the first network await and cleared on each path where the object still
    // exists.
    setBusy(true);
    QString failure;
    try {
        // From here the upload runs to its end, also when the screen closes meanwhile.
        AuthService auth;
        const std::optional<QString> userId = co_await auth.getCurrentUserId();
        if (!userId) {
            if (guard) {
                Toast::error(_view, QStringLiteral("Ошибка: пользователь не найден"));
                setBusy(false);
            }
            co_return;
        }
        // uploadAvatar throws on any failure, so a URL is set only after both the upload and the
        // row update succeeded.
        const QString url = co_await uploadAvatar(*userId, *picked);
        if (!guard)
            co_return;
        // setBusy's changed then also redraws the avatar with the new URL.
        _avatarUrl = url;
        setBusy(false);
        Toast::success(_view, QStringLiteral("Аватарка обновлена"));
        co_return;
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    qCDebug(lcProfile).noquote() << QStringLiteral("❌ Ошибка загрузки аватарки: ") + failure;
    if (!guard)
        co_return;
    setBusy(false);
    // Unlike the log line, the toast shows the failure text to the user.
    Toast::error(_view, QStringLiteral("Ошибка загрузки аватарки: ") + failure);
}

namespace {

// An unreadable file throws, which ends the upload before any network request.
QByteArray readPickedFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Не удалось прочитать файл: ") + file.errorString());
    return file.readAll();
}

// The one PUT of the avatar: the publishable key, the session's bearer token and the content
// type by the extension, nothing more.
QNetworkRequest avatarRequest(const QString& encodedPath, const QString& extension, const QString& token)
{
    const backend::BackendClient& client = backend::BackendClient::instance();
    QNetworkRequest request(QUrl(storageUrl(QStringLiteral("avatars/") + encodedPath)));
    request.setRawHeader(QByteArrayLiteral("apikey"), client.publishableKey().toUtf8());
    request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8());
    request.setRawHeader(QByteArrayLiteral("Content-Type"), ProfileFormat::avatarContentType(extension).toLatin1());
    // The transfer timeout comes from the backend client's upload setting.
    request.setTransferTimeout(client.options().uploadTimeoutMs);
    return request;
}

// The body is read first so it can go into the message. Status 0 means no HTTP response arrived,
// and the reply's error string is used. Any status other than 200 or 201, say 403, throws as "HTTP
// 403:" followed by the body.
void checkUploaded(QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    if (status == 0)
        throw Error(reply->errorString());
    if (status != 200 && status != 201)
        throw Error(QStringLiteral("HTTP %1: %2").arg(status).arg(QString::fromUtf8(body)));
}

} // namespace

// Reads the picked file, PUTs it under a new object path, then stores its public URL in the users
// row and returns that URL.
Task<QString> ProfileScreenState::uploadAvatar(QString userId, QString path)
{
    const QByteArray bytes = readPickedFile(path);
    const QString extension = ProfileFormat::avatarExtension(path);
    // The current time in milliseconds goes into the path, so each upload gets a fresh object
    // name.
    const QString objectPath =
        ProfileFormat::avatarObjectPath(userId, QDateTime::currentMSecsSinceEpoch(), extension);
    // The extension comes from a file name: percent-encoded, it cannot leave its path segment.
    const QString encodedPath = QString::fromLatin1(QUrl::toPercentEncoding(objectPath, QByteArrayLiteral("/")));

    auto& client = backend::BackendClient::instance();
    const std::optional<QString> token = co_await client.auth().accessToken();
    // Without an access token nothing is sent.
    if (!token)
        throw Error(QStringLiteral("Вы не авторизованы"));
    // The reply is owned here from creation, so it is released even when checkUploaded throws.
    std::unique_ptr<QNetworkReply, LaterDeleter> reply(
        client.network().put(avatarRequest(encodedPath, extension, *token), bytes));
    co_await finished(reply.get());
    // A failed upload throws here, so the users row is never pointed at a missing object.
    checkUploaded(reply.get());

    // The public URL uses the same encoded path under the public prefix.
    const QString publicUrl = storageUrl(QStringLiteral("public/avatars/") + encodedPath);
    // Built before the co_await: GCC 12 cannot keep an initializer list across one.
    QJsonObject values;
    values.insert(QLatin1String(users::kAvatarUrl), publicUrl);
    co_await client.from(users::kTable).update(values).eq(users::kId, userId).execute();
    co_return publicUrl;
}

// Asks for confirmation, then sets the users row's avatar URL to null and clears the local URL.
Task<void> ProfileScreenState::deleteAvatar()
{
    Guard guard(this);
    if (_avatarBusy)
        co_return;
    // The options live outside the co_await: GCC 12 destroys temporaries of an awaited call twice.
    ConfirmOptions options{.title = QStringLiteral("Удалить аватарку?"),
                           .text = QStringLiteral("Аватарка будет сброшена на стандартную"),
                           .confirmText = QStringLiteral("Удалить")};
    const bool confirmed = co_await ConfirmDialog::ask(_view, std::move(options));
    // Busy is checked again, since a change may have started while the dialog was open.
    if (!guard || !confirmed || _avatarBusy)
        co_return;
    setBusy(true);
    QString failure;
    try {
        // From here the removal runs to its end, also when the screen closes meanwhile.
        AuthService auth;
        const std::optional<QString> userId = co_await auth.getCurrentUserId();
        if (!userId) {
            if (guard)
                setBusy(false);
            co_return;
        }
        QJsonObject values;
        // A JSON null clears the column instead of storing an empty string.
        values.insert(QLatin1String(users::kAvatarUrl), QJsonValue::Null);
        co_await backend::BackendClient::instance().from(users::kTable).update(values).eq(users::kId, *userId).execute();
        if (!guard)
            co_return;
        // Clearing the URL before setBusy means the redraw from changed already drops the picture.
        _avatarUrl.reset();
        setBusy(false);
        Toast::success(_view, QStringLiteral("Аватарка удалена"));
        co_return;
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    qCDebug(lcProfile).noquote() << QStringLiteral("Ошибка удаления аватарки: ") + failure;
    if (!guard)
        co_return;
    setBusy(false);
    // This toast shows no failure text, unlike the upload's.
    Toast::error(_view, QStringLiteral("Ошибка удаления аватарки"));
}

void ProfileScreenState::copyTag()
{
    // Without a tag only "@" is copied, and the toast still appears.
    copyToClipboard(QStringLiteral("@") + _tag.value_or(QString()));
    Toast::success(_view, QStringLiteral("Тэг скопирован"));
}

void ProfileScreenState::copyInviteCode()
{
    // With no invite code there is nothing to copy and no toast. The screen hides this button in
    // that case.
    if (!_inviteCode)
        return;
    copyToClipboard(*_inviteCode);
    Toast::success(_view, QStringLiteral("Код приглашения скопирован"));
}

Task<void> ProfileScreenState::logout()
{
    Guard guard(this);
    AuthService auth;
    co_await auth.logout();
    // After signing out, the function stops if this object or its view is gone.
    if (!guard || !_view)
        co_return;
    // The profile's navigator swaps the screen for a new sign-in screen. Without a navigator
    // nothing changes.
    if (Navigator* navigator = Navigator::of(_view))
        navigator->replace(new AuthScreen);
}

} // namespace nelvik::app
