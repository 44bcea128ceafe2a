#pragma once
// The copies a new `messages` row carries so that readers need no further request: the
// author's name, tag and avatar, and for a reply the quoted text and its author. A session
// does not choose them; they are taken from the rows they copy, as the client builds them.

#include <QJsonObject>

namespace nelvik::devserver {

class Database;
class MessageCipher;

class MessageCopies {
public:
    MessageCopies(Database& db, const MessageCipher& cipher);

    // The row with its copies filled in. Throws ApiError (42501) when the replied message is
    // not one of the same room.
    QJsonObject fill(QJsonObject row) const;

private:
    QString quoteOf(const QString& content, bool isImage) const;

    Database& _db;
    const MessageCipher& _cipher;
};

} // namespace nelvik::devserver
