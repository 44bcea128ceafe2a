/*
 * Holds the live status and role for one shown user. initState() takes the presence from the given
 * User, then starts a detached role read and opens a realtime channel on the user's row. Both
 * paths write `_role` and emit changed(). dispose() removes the channel and sets `_disposed`,
 * which both the read and the channel callback check, so late results change nothing; the
 * destructor disposes too.
 */
#include "widgets/profile/profile_dialog_state.h"

#include "models/backend_schema.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/guard.h"
#include "services/conversation_service.h"
#include "services/user_status_service.h"

#include <QJsonValue>
#include <QLoggingCategory>

namespace nelvik::app {

namespace {

Q_LOGGING_CATEGORY(lcProfileCard, "nelvik.app.profilecard", QtWarningMsg)

std::optional<QString> textOf(const QJsonObject& row, const char* column)
{
    const QJsonValue value = row.value(QLatin1String(column));
    if (value.isString())
        return value.toString();
    return std::nullopt;
}

} // namespace

ProfileDialogState::ProfileDialogState(User shown, QObject* parent) : QObject(parent), user(std::move(shown)) {}

ProfileDialogState::~ProfileDialogState()
{
    dispose();
}

void ProfileDialogState::initState()
{
    _status = user.status;
    // Started and detached, not awaited; the channel is opened while the read is still running.
    _loadUserRole().detach();
    _subscribeToUserStatus();
}

void ProfileDialogState::dispose()
{
    // A second call, such as the destructor after open()'s finished handler, does nothing.
    if (_disposed)
        return;
    _disposed = true;
    ConversationService::removeChannel(_statusChannel);
    _statusChannel = nullptr;
}

Task<void> ProfileDialogState::_loadUserRole()
{
    // The guard and `_disposed` are checked after each await, before any member is written.
    Guard guard(this);
    try {
        const std::optional<QJsonObject> row = co_await PeerProfileService::readRole(user.id);
        if (!guard || _disposed)
            co_return;
        // No row means no role; either way loading ends so the badge can be decided.
        _role = row ? textOf(*row, schema::users::kRole) : std::nullopt;
        _roleLoading = false;
        emit changed();
    } catch (const std::exception& e) {
        qCDebug(lcProfileCard) << "⚠️ Ошибка загрузки роли: " << errorText(e);
        if (!guard || _disposed)
            co_return;
        // On failure `_role` keeps whatever the channel delivered; only the loading flag clears.
        _roleLoading = false;
        emit changed();
    }
}

void ProfileDialogState::_subscribeToUserStatus()
{
    // Without a user id no channel is opened and the given presence stays as it is.
    if (user.id.isEmpty() || _disposed)
        return;
    try {
        // Any earlier channel is removed before a new one opens, so repeated calls keep one
        // channel.
        ConversationService::removeChannel(_statusChannel);
        _statusChannel = _profiles.openUserRowChannel(
            schema::channels::profileStatus(user.id), user.id,
            [this](const QJsonObject& row) {
                if (_disposed)
                    return;
                // Each row replaces both values; a row without a string status or role clears that
                // value to nullopt.
                _status = textOf(row, schema::users::kStatus);
                _role = textOf(row, schema::users::kRole);
                emit changed();
            },
            [](backend::RealtimeChannel::Status status, const QString& error) {
                // Only ChannelError is logged; other channel statuses are ignored.
                if (status == backend::RealtimeChannel::Status::ChannelError)
                    qCDebug(lcProfileCard) << "⚠️ Ошибка подписки на статус профиля: " << error;
            },
            this);
    } catch (const std::exception& e) {
        qCDebug(lcProfileCard) << "⚠️ Ошибка подписки на статус профиля: " << errorText(e);
    }
}

bool ProfileDialogState::_shouldShowVerification(const std::optional<QString>& role)
{
    if (!role)
        return false;
    using namespace schema::role;
    // Exact, case-sensitive match against six role names; no role gives no badge.
    for (const char* known : {kAdmin, kOfficial, kModerator, kOwner, kPoop, kPremium})
        if (*role == QLatin1String(known))
            return true;
    return false;
}

QColor ProfileDialogState::_getVerificationColor(const std::optional<QString>& role)
{
    using namespace schema::role;
    // No role becomes an empty string, which matches none of the roles and takes the final default
    // colour.
    const QString value = role.value_or(QString());
    if (value == QLatin1String(kAdmin))
        return QColor::fromRgba(0xFFF44336);
    if (value == QLatin1String(kOfficial))
        return QColor::fromRgba(0xFF2196F3);
    if (value == QLatin1String(kModerator))
        return QColor::fromRgba(0xFF4CAF50);
    if (value == QLatin1String(kOwner))
        return QColor::fromRgba(0xFF9C27B0);
    if (value == QLatin1String(kPoop))
        return QColor::fromRgba(0xFF795548);
    if (value == QLatin1String(kPremium))
        return QColor::fromRgba(0xFFFFEB3B);
    return QColor::fromRgba(0xFF9E9E9E);
}

} // namespace nelvik::app
