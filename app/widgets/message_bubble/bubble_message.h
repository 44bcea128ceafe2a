#pragma once
// What every part of a bubble reads: the message and how the list shows it.

#include "models/message.h"
#include "models/user.h"

#include <optional>

namespace nelvik::app {

struct BubbleMessage {
    Message message;
    std::optional<User> sender; // absent: neither avatar nor name
    bool isMine = false;
    bool isGroupChat = false;
    bool isHighlighted = false;
    bool showAvatar = false;
    // How far (0..1) the bubble has turned to its highlighted form: the list moves it over
    // 400 ms when the highlight comes and goes; alone, a bubble is fully what isHighlighted says.
    double highlightAmount = 0.0;
    // The footer's hour and minute, made once: every local-time conversion reads the zone
    // file again, and a row in sight paints on every frame.
    QString time;

    // In a group, other people's bubbles that carry the avatar also carry the author's name.
    bool authorNameShown() const
    {
        return !isMine && isGroupChat && showAvatar && sender && !sender->name.isEmpty();
    }
};

} // namespace nelvik::app
