#pragma once
// One entry of the chat list.

#include "models/timestamp.h"

#include <QString>

#include <optional>

namespace nelvik::app {

struct Chat {
    QString id;          // rooms.id
    QString name;        // for a direct room the other person's display name
    QString lastMessage; // preview of the newest message, or the "no messages" text
    std::optional<Timestamp> lastMessageTime;
    std::optional<QString> avatarUrl;
    QString type; // "direct" or "group"
};

} // namespace nelvik::app
