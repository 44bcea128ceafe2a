/*
 * Loads the data behind the direct conversation's information dialog and keeps it current.
 * initState starts _loadUserInfo, which finds the other participant of the room, then reads that
 * person's contact row and whether a block exists either way, and then opens a realtime channel
 * that patches the status field of the stored row. changeBlock sends a block or an unblock and
 * asks the dialog to close with true. After each await, every async step checks its Guard and the
 * _disposed flag, so results that arrive after dispose() change nothing and emit nothing. Each
 * change is announced through changed(), and the widget redraws from the getters.
 */
#include "widgets/chat_manage/direct_chat_info_widget_state.h"

#include "models/backend_schema.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/guard.h"
#include "services/user_status_service.h"

#include <QJsonValue>
#include <QLoggingCategory>

namespace nelvik::app {

namespace {
Q_LOGGING_CATEGORY(lcDirectInfo, "nelvik.app.directinfo", QtWarningMsg)
} // namespace

DirectChatInfoWidgetState::DirectChatInfoWidgetState(QString chat, QString me, QObject* parent)
    : QObject(parent), chatId(std::move(chat)), currentUserId(std::move(me))
{
}

DirectChatInfoWidgetState::~DirectChatInfoWidgetState()
{
    // Releasing the state without an explicit dispose() still removes the status channel; the flag
    // in dispose() keeps a second call from doing it again.
    dispose();
}

void DirectChatInfoWidgetState::initState()
{
    _loadUserInfo().detach();
}

void DirectChatInfoWidgetState::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    // _statusChannel may be null here: either no channel was opened yet, or the QPointer's channel
    // is already gone.
    ConversationService::removeChannel(_statusChannel);
    _statusChannel = nullptr;
}

std::optional<QString> DirectChatInfoWidgetState::column(const char* name) const
{
    // Gives a value only when the row is loaded and the named field holds a JSON string; a missing
    // field, null, number or boolean all give nullopt.
    if (!_userData)
        return std::nullopt;
    const QJsonValue value = _userData->value(QLatin1String(name));
    if (value.isString())
        return value.toString();
    return std::nullopt;
}

Task<void> DirectChatInfoWidgetState::_loadUserInfo()
{
    Guard guard(this);
    // A second call while a load runs, or any call after dispose(), returns at once, so this state
    // has at most one load in flight.
    if (_disposed || _loadRunning)
        co_return;
    _loadRunning = true;
    _isLoading = true;
    // The loading flag is announced before the first request goes out.
    emit changed();
    // The reads own the ids: the dialog may close while one runs.
    const QString roomId = chatId;
    const QString myId = currentUserId;
    try {
        const std::optional<QString> otherId = co_await ConversationService::findOtherParticipant(roomId, myId);
        // The guard covers the state object being destroyed during the await, and _disposed covers
        // the dialog having closed; members are touched only when both checks pass.
        if (!guard || _disposed)
            co_return;
        // A room with no other participant ends the load with an error; _otherUserId stays unset,
        // so no channel is opened and block changes do nothing.
        if (!otherId) {
            _error = QStringLiteral("Участник не найден");
            _isLoading = false;
            _loadRunning = false;
            emit changed();
            co_return;
        }
        _otherUserId = *otherId;
        const QString peerId = *otherId;
        const std::optional<QJsonObject> row = co_await PeerProfileService::readContactCard(peerId);
        const bool blocked = co_await ConversationService::isBlockedEitherWay(myId, peerId);
        // The profile row and the block check run one after the other, and neither result is
        // stored unless the state is still alive and open after both.
        if (!guard || _disposed)
            co_return;
        // A missing row sets the error and leaves _userData and _isBlocked as they were.
        if (!row) {
            _error = QStringLiteral("Пользователь не найден");
        } else {
            _userData = *row;
            _isBlocked = blocked;
            _error.reset();
        }
        _isLoading = false;
        _loadRunning = false;
        emit changed();
        // Only while the dialog is open: a load that ends after the close opens no channel.
        _subscribeToUserStatus();
    } catch (const std::exception& e) {
        // The log line is written even after dispose; only the state changes below are skipped.
        qCDebug(lcDirectInfo) << "Ошибка загрузки: " << errorText(e);
        if (!guard || _disposed)
            co_return;
        // The exception text goes only to the log; the dialog gets a fixed message.
        _error = QStringLiteral("Ошибка загрузки");
        _isLoading = false;
        _loadRunning = false;
        emit changed();
    }
}

void DirectChatInfoWidgetState::_subscribeToUserStatus()
{
    // There is nothing to watch before the participant is known, and no channel may be opened
    // after dispose.
    if (!_otherUserId || _disposed)
        return;
    try {
        // Any earlier channel is removed first, so repeated calls leave at most one channel held
        // here.
        ConversationService::removeChannel(_statusChannel);
        _statusChannel = _profiles.openUserRowChannel(
            schema::channels::directChatStatus(*_otherUserId), *_otherUserId,
            [this](const QJsonObject& row) {
                // Updates are ignored after dispose and while no row is loaded, for example when
                // the profile read found nothing.
                if (_disposed || !_userData)
                    return;
                // Only the status field is taken from the incoming row and written into a copy of
                // the stored row, so the name, tag and phone keep their loaded values.
                QJsonObject copy = *_userData;
                copy.insert(QLatin1String(schema::users::kStatus), row.value(QLatin1String(schema::users::kStatus)));
                _userData = copy;
                emit changed();
            },
            [](backend::RealtimeChannel::Status status, const QString& error) {
                // Only channel errors are logged; other status changes pass silently.
                if (status == backend::RealtimeChannel::Status::ChannelError)
                    qCDebug(lcDirectInfo) << "⚠️ Ошибка подписки на статус пользователя: " << error;
            },
            this);
    } catch (const std::exception& e) {
        // A failed subscription leaves the loaded card in place, without live presence.
        qCDebug(lcDirectInfo) << "⚠️ Ошибка подписки на статус: " << errorText(e);
    }
}

Task<void> DirectChatInfoWidgetState::_blockUser()
{
    return changeBlock(true);
}

Task<void> DirectChatInfoWidgetState::_unblockUser()
{
    return changeBlock(false);
}

Task<void> DirectChatInfoWidgetState::changeBlock(bool block)
{
    Guard guard(this);
    // Nothing is done before the participant is known, after dispose, or while another change
    // runs, so repeated presses send one request.
    if (!_otherUserId || _disposed || _changingBlock)
        co_return;
    _changingBlock = true;
    emit changed();
    const QString otherId = *_otherUserId;
    try {
        if (block)
            co_await BlockService::blockEachOther(currentUserId, otherId);
        else
            co_await BlockService::unblockEachOther(currentUserId, otherId);
        if (!guard || _disposed)
            co_return;
        // On success the flag, the snack bar and the close request go out in this order;
        // closeRequested(true) is what makes the opener read its block state again.
        _isBlocked = block;
        _changingBlock = false;
        emit changed();
        emit snackBarRequested(block ? QStringLiteral("Пользователь заблокирован") : QStringLiteral("Пользователь разблокирован"));
        emit closeRequested(true);
    } catch (const std::exception& e) {
        qCDebug(lcDirectInfo) << (block ? "Ошибка блокировки: " : "Ошибка разблокировки: ") << errorText(e);
        if (!guard || _disposed)
            co_return;
        // A failure keeps _isBlocked unchanged and the dialog open, so the user can press again.
        _changingBlock = false;
        emit changed();
        emit snackBarRequested(block ? QStringLiteral("Ошибка при блокировке") : QStringLiteral("Ошибка при разблокировке"));
    }
}

QString DirectChatInfoWidgetState::_formatPhone(const std::optional<QString>& phone)
{
    if (!phone || phone->isEmpty())
        return QStringLiteral("Не указан");
    // Only 11-digit numbers starting with 7 or 8 are reformatted. For example, "8 912 345-67-89"
    // gives the digits 89123456789, shown as "+7 (912) 345-67-89". Anything else, such as a
    // 10-digit number, is returned as it was stored.
    QString digits;
    for (const QChar c : *phone)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    if (digits.size() != 11 || (digits.at(0) != QLatin1Char('7') && digits.at(0) != QLatin1Char('8')))
        return *phone;
    return QStringLiteral("+7 (") + digits.mid(1, 3) + QStringLiteral(") ") + digits.mid(4, 3) + QLatin1Char('-')
        + digits.mid(7, 2) + QLatin1Char('-') + digits.mid(9, 2);
}

QString DirectChatInfoWidgetState::_getStatusText(const std::optional<QString>& status)
{
    return UserStatusService::statusLabel(status);
}

QColor DirectChatInfoWidgetState::_getStatusColor(const std::optional<QString>& status)
{
    return UserStatusService::statusColor(status);
}

} // namespace nelvik::app
