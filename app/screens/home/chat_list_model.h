#pragma once
// The rows of the home screen's chat list: the chats in the given order, which one is
// selected, and the avatar pictures as they arrive from the image loader.

#include "models/chat.h"

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>

namespace nelvik::app {

class ChatListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ChatIdRole = Qt::UserRole + 1, SelectedRole, PreviewRole, TimeTextRole, AvatarUrlRole };

    explicit ChatListModel(QObject* parent = nullptr);

    void setChats(const QList<Chat>& chats, const QString& selectedId);
    const QList<Chat>& chats() const { return _chats; }
    const Chat* chatAt(int row) const;
    QString selectedId() const { return _selectedId; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The avatar picture for `url` when loaded; starts its download otherwise (the rows that
    // show it are repainted when it arrives). A null image until then, or after a failure.
    QImage avatar(const QString& url) const;

private:
    QList<Chat> _chats;
    QString _selectedId;
    mutable QSet<QString> _requested;
    mutable QHash<QString, QImage> _avatars;
};

} // namespace nelvik::app
