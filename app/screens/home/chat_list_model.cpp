/*
 * Holds the chat rows for a list view and answers Qt's role queries from them. setChats replaces
 * the list and the selection in a single model reset. An avatar is looked up in the model's own
 * hash first, then in the image loader's cache, and otherwise a detached download is started. When
 * that download finishes, its picture goes into the hash and every row using that URL gets
 * dataChanged. The hash and the set of requested URLs are mutable so that the const avatar(),
 * called while painting, can fill them.
 */
#include "screens/home/chat_list_model.h"

#include "screens/home/home_desktop_screen_state.h"

#include "nelvik/core/guard.h"
#include "toolkit/image_loader.h"

#include <QPointer>

namespace nelvik::app {

namespace {

// Runs detached. The QPointer lets it skip the callback when the model was destroyed while the
// load was pending. A null result also skips the callback, so the row keeps its letter.
Task<void> fetchAvatar(QPointer<ChatListModel> model, QString url, std::function<void(QImage)> done)
{
    try {
        std::shared_ptr<const LoadedImage> image = co_await ImageLoader::instance().load(QUrl(url));
        if (model && image)
            done(image->firstFrame);
    } catch (const std::exception&) {
        // A broken picture leaves the letter in the circle.
    }
}

} // namespace

ChatListModel::ChatListModel(QObject* parent) : QAbstractListModel(parent) {}

void ChatListModel::setChats(const QList<Chat>& chats, const QString& selectedId)
{
    // Both assignments sit inside one reset, so views never see the new chats paired with the old
    // selection.
    beginResetModel();
    _chats = chats;
    _selectedId = selectedId;
    endResetModel();
}

const Chat* ChatListModel::chatAt(int row) const
{
    // Any out-of-range row, such as the -1 of an invalid index, yields null; data() and the
    // delegate then show nothing.
    return row >= 0 && row < _chats.size() ? &_chats.at(row) : nullptr;
}

int ChatListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : int(_chats.size());
}

QVariant ChatListModel::data(const QModelIndex& index, int role) const
{
    const Chat* chat = chatAt(index.row());
    if (!chat)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return chat->name;
    case ChatIdRole:
        return chat->id;
    case SelectedRole:
        // An empty selected id matches no chat, not even one whose own id is empty.
        return !_selectedId.isEmpty() && chat->id == _selectedId;
    case PreviewRole:
        // The placeholder shows only when there is neither text nor a time. A chat with a time but
        // no text gets an empty preview.
        return chat->lastMessage.isEmpty() && !chat->lastMessageTime ? QStringLiteral("Нет сообщений") : chat->lastMessage;
    case TimeTextRole:
        return HomeDesktopScreenState::formatTime(chat->lastMessageTime);
    case AvatarUrlRole:
        return chat->avatarUrl.value_or(QString());
    default:
        return {};
    }
}

QImage ChatListModel::avatar(const QString& url) const
{
    if (url.isEmpty())
        return {};
    if (auto found = _avatars.constFind(url); found != _avatars.constEnd())
        return *found;
    // The loader's cached frame is copied into the hash, so later calls for this URL stop before
    // reaching the loader.
    if (auto cached = ImageLoader::instance().cached(QUrl(url))) {
        _avatars.insert(url, cached->firstFrame);
        return cached->firstFrame;
    }
    // Only the first request for a URL starts a download. A URL whose load failed stays in the set
    // and is not tried again by this model.
    if (!_requested.contains(url)) {
        _requested.insert(url);
        // The callback stores the image and emits signals, which a const method cannot do through
        // this.
        auto* self = const_cast<ChatListModel*>(this);
        fetchAvatar(self, url, [self, url](QImage image) {
            self->_avatars.insert(url, image);
            // Several chats may share one avatar URL, so every matching row is repainted.
            for (int row = 0; row < self->_chats.size(); ++row)
                if (self->_chats.at(row).avatarUrl.value_or(QString()) == url)
                    emit self->dataChanged(self->index(row), self->index(row));
        }).detach();
    }
    return {};
}

} // namespace nelvik::app
