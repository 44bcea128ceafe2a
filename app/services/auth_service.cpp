/*
 * Keeps the app-side sign-in state in the secure store and works through the backend client's auth
 * and REST APIs. The local state (tag, id and logged-in flag) lives only in the store, which is
 * looked up again on each call; saveUser writes it and logout clears it. Status writes, user
 * lookups and session checks go to the backend singleton. The sign-in helpers log and rethrow,
 * while the lookup and session helpers log and return empty results. signInOrCreateAccount chains
 * a sign-in, a sign-up and a second sign-in.
 */
#include "services/auth_service.h"

#include "main/deferred_secure_store.h"
#include "models/backend_schema.h"

#include "nelvik/backend/backend_client.h"
#include "nelvik/core/errors.h"
#include "nelvik/plugins/secure_store.h"

#include <QJsonObject>
#include <QLoggingCategory>

// Warnings and above are on by default, so the qCDebug lines below appear only when the category
// is enabled.
Q_LOGGING_CATEGORY(lcAuth, "nelvik.app.auth", QtWarningMsg)

namespace nelvik::app {

using backend::BackendClient;
using backend::Session;

AuthService::AuthService(plugins::SecureStore* store) : _store(store) {}

plugins::SecureStore& AuthService::store()
{
    // An injected store always wins. Otherwise the platform store is used, and the call throws
    // nelvik::Error when DeferredSecureStore has none yet.
    if (_store)
        return *_store;
    auto* platform = DeferredSecureStore::instance();
    if (!platform)
        throw Error(QStringLiteral("Защищённое хранилище недоступно"));
    return *platform;
}

Task<std::optional<QString>> AuthService::getCurrentUserId()
{
    co_return co_await store().read(QString::fromLatin1(kUserIdKey));
}

Task<bool> AuthService::isLoggedIn()
{
    const auto flag = co_await store().read(QString::fromLatin1(kIsLoggedInKey));
    co_return flag && *flag == QLatin1String("true");
}

Task<void> AuthService::saveUser(QString tag, QString userId)
{
    // The store is looked up once, so a missing platform store throws before any key is written.
    auto& s = store();
    co_await s.write(QString::fromLatin1(kUserTagKey), tag);
    co_await s.write(QString::fromLatin1(kUserIdKey), userId);
    co_await s.write(QString::fromLatin1(kIsLoggedInKey), QStringLiteral("true"));
    // Runs through setUserStatus, which reads back the id that was just written.
    co_await setUserOnline();
}

Task<void> AuthService::setUserStatus(QString status)
{
    // This read is outside the try, so a store failure here reaches the caller instead of being
    // logged and swallowed.
    const auto userId = co_await getCurrentUserId();
    if (!userId)
        co_return;
    try {
        auto& client = BackendClient::instance();
        const auto session = co_await client.auth().getSession();
        if (!session)
            co_return;
        QJsonObject values;
        values.insert(QString::fromLatin1(schema::users::kStatus), status);
        // The filter is the stored id, so the update can only target that user's row.
        const auto query = client.from(QString::fromLatin1(schema::users::kTable))
                               .update(values)
                               .eq(QString::fromLatin1(schema::users::kId), *userId);
        co_await query.execute();
        qCDebug(lcAuth).noquote() << QStringLiteral("✅ Статус пользователя обновлен: ") + status;
    } catch (const std::exception& e) {
        qCDebug(lcAuth).noquote() << QStringLiteral("❌ Ошибка обновления статуса: ") + errorText(e);
    }
}

Task<void> AuthService::setUserOnline()
{
    co_await setUserStatus(QString::fromLatin1(schema::status::kOnline));
}

Task<void> AuthService::setUserOffline()
{
    co_await setUserStatus(QString::fromLatin1(schema::status::kOffline));
}

Task<void> AuthService::logout()
{
    // setUserStatus skips its write when no session is found, so the offline write runs before the
    // sign-out.
    co_await setUserOffline();
    try {
        co_await BackendClient::instance().auth().signOut();
    } catch (const std::exception& e) {
        qCDebug(lcAuth).noquote() << QStringLiteral("❌ Ошибка выхода из Supabase: ") + errorText(e);
    }
    // The keys are removed even when the sign-out failed. A store error here propagates, and the
    // success line is then not logged.
    auto& s = store();
    co_await s.remove(QString::fromLatin1(kUserTagKey));
    co_await s.remove(QString::fromLatin1(kUserIdKey));
    co_await s.remove(QString::fromLatin1(kIsLoggedInKey));
    qCDebug(lcAuth).noquote() << QStringLiteral("✅ Выход выполнен");
}

Task<Session> AuthService::signInWithEmail(QString email, QString password)
{
    try {
        auto& auth = BackendClient::instance().auth();
        co_await auth.signInWithPassword(email, password);
        // Read right after the awaited sign-in. A missing session becomes an Error, so the caller
        // gets either a session or an exception.
        auto session = auth.currentSession();
        if (!session)
            throw Error(QStringLiteral("Сессия не была создана после входа"));
        qCDebug(lcAuth).noquote() << QStringLiteral("✅ Вход выполнен через Supabase Auth");
        co_return *session;
    } catch (const std::exception& e) {
        qCDebug(lcAuth).noquote() << QStringLiteral("❌ Ошибка входа: ") + errorText(e);
        // A bare throw rethrows the caught exception unchanged.
        throw;
    }
}

Task<Session> AuthService::signUpWithEmail(QString email, QString password)
{
    try {
        co_await BackendClient::instance().auth().signUp(email, password);
        // Signs in as a separate step after the sign-up and returns that session. A sign-in
        // failure is logged twice: once inside signInWithEmail and once here.
        Session session = co_await signInWithEmail(email, password);
        qCDebug(lcAuth).noquote() << QStringLiteral("✅ Регистрация выполнена и сессия создана");
        co_return session;
    } catch (const std::exception& e) {
        qCDebug(lcAuth).noquote() << QStringLiteral("❌ Ошибка регистрации: ") + errorText(e);
        throw;
    }
}

Task<std::optional<Session>> AuthService::signInOrCreateAccount(QString email, QString password)
{
    // Exceptions cannot be awaited inside a catch block, so each failure is carried out of it.
    std::exception_ptr failure;
    // Any failure of the first attempt, whatever its cause, falls through to the sign-up below.
    try {
        co_return co_await signInWithEmail(email, password);
    } catch (const std::exception& e) {
        qCDebug(lcAuth).noquote() << QStringLiteral("⚠️ Вход не удался, пробуем создать аккаунт: ") + errorText(e);
    }

    try {
        co_await BackendClient::instance().auth().signUp(email, password);
    } catch (const std::exception& e) {
        qCDebug(lcAuth).noquote() << QStringLiteral("⚠️ Регистрация в Auth не удалась: ") + errorText(e);
        failure = std::current_exception();
    }
    // The sign-up failure is rethrown here, outside the catch, and ends the call with the
    // backend's own exception.
    if (failure)
        std::rethrow_exception(failure);

    try {
        // A failure of this second sign-in is logged and passed on unchanged.
        co_return co_await signInWithEmail(email, password);
    } catch (const std::exception& e) {
        qCDebug(lcAuth).noquote() << QStringLiteral("⚠️ Повторный вход после регистрации не удался: ") + errorText(e);
        throw;
    }
}

Task<std::optional<User>> AuthService::getCurrentUser()
{
    // Both keys must be present; if either is missing, nullopt is returned without any backend
    // request. Store errors here are outside the try and propagate.
    const auto tag = co_await store().read(QString::fromLatin1(kUserTagKey));
    const auto userId = co_await store().read(QString::fromLatin1(kUserIdKey));
    if (!tag || !userId)
        co_return std::nullopt;
    try {
        const auto row = co_await BackendClient::instance()
                             .from(QString::fromLatin1(schema::users::kTable))
                             .select(QStringLiteral("*"))
                             .eq(QString::fromLatin1(schema::users::kId), *userId)
                             .maybeSingle();
        if (!row)
            co_return std::nullopt;
        const QJsonValue id = row->value(QLatin1String(schema::users::kId));
        const QJsonValue rowTag = row->value(QLatin1String(schema::users::kTag));
        QJsonValue name = row->value(QLatin1String(schema::users::kName));
        // A null or absent name falls back to the tag. For example, {tag:"k7", name:null} gives
        // the name "k7".
        if (name.isNull() || name.isUndefined())
            name = rowTag;
        // The row is rejected when id, tag or name (after the fallback) is not text. The Error is
        // caught below and the call returns nullopt.
        if (!id.isString() || !name.isString() || !rowTag.isString())
            throw Error(QStringLiteral("Некорректная запись пользователя"));
        // Only JSON strings count for optional columns; null, numbers and absent keys become
        // nullopt.
        auto optionalText = [&](const char* column) -> std::optional<QString> {
            const QJsonValue v = row->value(QLatin1String(column));
            if (v.isString())
                return v.toString();
            return std::nullopt;
        };
        User user;
        user.id = id.toString();
        user.name = name.toString();
        // username is filled from the tag column.
        user.username = rowTag.toString();
        user.avatarUrl = optionalText(schema::users::kAvatarUrl);
        user.email = optionalText(schema::users::kEmail);
        user.status = optionalText(schema::users::kStatus);
        co_return user;
    } catch (const std::exception& e) {
        qCDebug(lcAuth).noquote() << QStringLiteral("❌ Ошибка загрузки пользователя: ") + errorText(e);
    }
    // Reached only through the catch above, since a missing row returns earlier.
    co_return std::nullopt;
}

Task<std::optional<Session>> AuthService::getSession()
{
    try {
        // Any exception from the backend is logged and reported as no session.
        co_return co_await BackendClient::instance().auth().getSession();
    } catch (const std::exception& e) {
        qCDebug(lcAuth).noquote() << QStringLiteral("❌ Ошибка получения сессии: ") + errorText(e);
    }
    co_return std::nullopt;
}

Task<bool> AuthService::restoreSession()
{
    try {
        // getSession swallows its own errors, so a failed lookup is treated like no session and
        // leads to a refresh attempt.
        const auto session = co_await getSession();
        if (session) {
            qCDebug(lcAuth).noquote() << QStringLiteral("✅ Сессия восстановлена: ") + session->userId();
            co_return true;
        }
        auto& auth = BackendClient::instance().auth();
        bool refreshed = false;
        try {
            // The refresh counts as a success when it does not throw; the new session itself is
            // not read back.
            co_await auth.refreshSession();
            refreshed = true;
        } catch (const std::exception& e) {
            qCDebug(lcAuth).noquote() << QStringLiteral("❌ Не удалось обновить сессию: ") + errorText(e);
        }
        if (refreshed)
            qCDebug(lcAuth).noquote() << QStringLiteral("✅ Сессия обновлена");
        co_return refreshed;
    } catch (const std::exception& e) {
        qCDebug(lcAuth).noquote() << QStringLiteral("❌ Ошибка восстановления сессии: ") + errorText(e);
    }
    co_return false;
}

} // namespace nelvik::app
