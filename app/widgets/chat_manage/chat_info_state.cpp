/*
 * Holds the group dialog's data as raw JSON. _loadChatInfo reads the room row and then its
 * members, stores both and emits changed. The header and member getters derive their display text
 * from that JSON on each call. _leaveGroup runs one leave at a time, and after dispose neither
 * coroutine stores or reports its result.
 */
#include "widgets/chat_manage/chat_info_state.h"

#include "models/backend_schema.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/guard.h"
#include "widgets/message_bubble/message_bubble.h"

#include <QJsonArray>
#include <QLoggingCategory>

namespace nelvik::app {

namespace {

Q_LOGGING_CATEGORY(lcChatInfo, "nelvik.app.chatinfo", QtWarningMsg)

QString s(const char* name)
{
    return QLatin1String(name);
}

// A missing key and a non-string value both give none, so a null column counts as absent while an
// empty string still counts as present.
std::optional<QString> textOf(const QJsonObject& row, const char* column)
{
    const QJsonValue value = row.value(s(column));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

User ChatInfoState::MemberRow::asUser() const
{
    User user;
    user.id = profileId;
    user.name = name;
    user.username = tag.value_or(QString());
    user.avatarUrl = avatarUrl;
    return user;
}

ChatInfoState::ChatInfoState(QString chatId_, QString currentUserId_, QObject* parent)
    : QObject(parent), chatId(std::move(chatId_)), currentUserId(std::move(currentUserId_))
{
}

QString ChatInfoState::roomInitial() const
{
    return MessageBubble::initialOf(_chatInfo ? textOf(*_chatInfo, schema::rooms::kName).value_or(QString()) : QString());
}

QString ChatInfoState::roomName() const
{
    const std::optional<QString> name = _chatInfo ? textOf(*_chatInfo, schema::rooms::kName) : std::nullopt;
    return name.value_or(QStringLiteral("Без названия"));
}

std::optional<QString> ChatInfoState::description() const
{
    return _chatInfo ? textOf(*_chatInfo, schema::rooms::kDescription) : std::nullopt;
}

std::optional<QString> ChatInfoState::tag() const
{
    std::optional<QString> tag = _chatInfo ? textOf(*_chatInfo, schema::rooms::kTag) : std::nullopt;
    // Unlike description, an empty tag is treated as absent, so the widget hides the tag block
    // instead of showing a bare @.
    if (tag && tag->isEmpty())
        return std::nullopt;
    return tag;
}

QList<ChatInfoState::MemberRow> ChatInfoState::memberRows() const
{
    namespace rp = schema::room_participants;
    QList<MemberRow> rows;
    rows.reserve(_participants.size());
    for (const QJsonObject& participant : _participants) {
        const QJsonObject user = participant.value(s(rp::kUsersKey)).toObject();
        const std::optional<QString> name = textOf(user, schema::users::kName);
        MemberRow row;
        row.profileId = participant.value(s(rp::kProfileId)).toVariant().toString();
        row.initial = MessageBubble::initialOf(name.value_or(QString()));
        row.name = name.value_or(QStringLiteral("Пользователь"));
        row.tag = textOf(user, schema::users::kTag);
        row.avatarUrl = textOf(user, schema::users::kAvatarUrl);
        // The comparison is on text, so the user's own row is marked only when the profile id
        // reads exactly like currentUserId.
        row.isMe = row.profileId == currentUserId;
        rows << row;
    }
    return rows;
}

Task<void> ChatInfoState::_loadChatInfo()
{
    Guard guard(this);
    // The reads own the id: the dialog may close while the first one runs.
    const QString roomId = chatId;
    try {
        std::optional<QJsonObject> room = co_await GroupInfoService::readRoom(roomId);
        const QJsonArray members = co_await GroupInfoService::readMembers(roomId);
        // Both reads finish before anything is stored, so a dispose or a false guard in between
        // leaves the old data untouched.
        if (!guard || _disposed)
            co_return;
        // When readRoom gives none, _chatInfo is reset and the getters fall back to their
        // defaults.
        _chatInfo = std::move(room);
        _participants.clear();
        _participants.reserve(members.size());
        for (const QJsonValue& member : members)
            if (member.isObject())
                _participants << member.toObject();
    } catch (const std::exception& e) {
        // A failed read is only logged; the flag below is still cleared, so the dialog leaves its
        // loading page with whatever was stored before.
        qCDebug(lcChatInfo).noquote() << QStringLiteral("Ошибка загрузки: ") + errorText(e);
        if (!guard || _disposed)
            co_return;
    }
    _isLoading = false;
    emit changed();
}

Task<bool> ChatInfoState::_leaveGroup()
{
    Guard guard(this);
    if (_isLeaving || _disposed)
        co_return false;
    // The flag is set before the first suspension, so a second call made while the request runs
    // returns false at the check above.
    _isLeaving = true;
    bool left = false;
    try {
        co_await GroupInfoService::leave(chatId, currentUserId);
        left = true;
    } catch (const std::exception& e) {
        qCDebug(lcChatInfo).noquote() << QStringLiteral("Ошибка выхода: ") + errorText(e);
    }
    if (!guard)
        co_return false;
    _isLeaving = false;
    // A leave that succeeded still reports false when dispose was called in the meantime.
    co_return left && !_disposed;
}

} // namespace nelvik::app
