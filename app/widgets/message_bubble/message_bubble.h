#pragma once
// One message of the conversation as one painted row of the message list: the author's
// avatar and the bubble. The bubble is a frame around the content of the message's kind
// (text, picture, voice, file, deleted), which answers for its size, its paint and its hits.
// The bubble keeps no state of its own beyond its cached layout; every action goes back to
// the conversation screen through the actions given at construction.

#include "widgets/message_bubble/bubble_content.h"
#include "widgets/message_bubble/bubble_message.h"
#include "widgets/message_bubble/bubble_palette.h"
#include "widgets/message_bubble/message_bubble_actions.h"

#include <QColor>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class QPainter;
class QWidget;

namespace nelvik::app {

struct MessageMenuEntry {
    enum class Action { Copy, Edit, Reply, Forward, Pin, Delete };
    Action action;
    QString label;
    QColor color;      // the icon's colour
    bool redLabel = false;
};

class MessageBubble {
public:
    enum class Kind { File, Voice, Deleted, Text, Photo, Sticker };
    using Hit = BubbleHit;

    MessageBubble(Message message, std::optional<User> sender, bool isMine, bool isGroupChat,
                  std::shared_ptr<MessageBubbleActions> actions, bool isHighlighted, bool showAvatar);
    ~MessageBubble();
    // The content refers to this bubble's message, so a bubble stays where it was made.
    MessageBubble(const MessageBubble&) = delete;
    MessageBubble& operator=(const MessageBubble&) = delete;

    const Message& message() const { return _subject.message; }
    bool isMine() const { return _subject.isMine; }
    bool isHighlighted() const { return _subject.isHighlighted; }
    // The highlight transition's point, set by the list before each paint.
    void setHighlightAmount(double amount) { _subject.highlightAmount = amount; }
    double highlightAmount() const { return _subject.highlightAmount; }
    bool showAvatar() const { return _subject.showAvatar; }
    // The avatar of the author's run (and, in a group, the name) came to or left this bubble:
    // the row is laid out again at the same widths, the content keeping what does not depend
    // on it (a text's shaped lines).
    void setShowAvatar(bool showAvatar);
    Kind kind() const { return kindOf(_subject.message); }
    // File before voice before deleted; text covers photos and stickers.
    static Kind kindOf(const Message& message);

    // Lays the row out for the pane width and the window width; returns its height. The height
    // is cached per width pair; the detailed layout may be dropped (dropLayout) and comes back
    // on the next paint.
    int heightFor(int rowWidth, int windowWidth, const BubblePalette& palette);
    void dropLayout();
    bool hasLayout() const { return _laidOut; }
    // Invalidates the cache (a picture arrived and changes the photo's height).
    void invalidate();
    // The picture URLs the row shows (photo or sticker, avatar).
    QStringList pictureUrls() const;

    // An animated sticker plays while its row is on screen (see BubbleContent).
    void setOnScreen(bool onScreen, qreal devicePixelRatio) { _content->setOnScreen(onScreen, devicePixelRatio); }
    bool advanceAnimation(std::int64_t nowMs) { return _content->advanceAnimation(nowMs); }
    bool isAnimating() const { return _content->isAnimating(); }

    // Paints the row with its top left at `origin`; heightFor() must have been called.
    void paint(QPainter& painter, QPoint origin, const BubblePalette& palette);
    // The bubble's rectangle inside the row (after heightFor()).
    QRect bubbleRect() const;
    // Everything the row paints, inside the row (after heightFor()): the bubble, the avatar
    // and, while the bubble is highlighted, its glow.
    QRect paintedRect() const;
    // The part of the bubble, inside the row, that stays as it is when only the avatar and the
    // author's name come or go and the bubble keeps its width (after heightFor()); empty where
    // the kind does not say.
    QRect steadyPart() const;
    // Tells this bubble from every other one made in the process, also one made later at the
    // same address.
    std::uint64_t serial() const { return _serial; }
    // Takes out of `page` what the bubble's ground covers whole when painted at `origin` by a
    // painter that maps whole pixels (after heightFor()).
    void takeCoveredGround(QRegion& page, QPoint origin, const BubblePalette& palette) const
    {
        if (_laidOut)
            _content->takeCoveredGround(page, _bubble.translated(origin), palette);
    }

    Hit hitTest(QPoint pointInRow) const;
    // Runs what a click on `hit` does.
    void activate(const Hit& hit) const;

    // The context menu of this message, in order.
    QList<MessageMenuEntry> menuEntries() const;
    static QList<MessageMenuEntry> menuEntriesFor(const Message& message, bool isMine);
    void choose(MessageMenuEntry::Action action) const;
    // Opens the context menu at a screen position over `parent`, without blocking.
    void _showContextMenu(QPoint globalPosition, QWidget* parent) const;

    // The first `limit` UTF-16 units and "..." when longer, never ending inside a surrogate pair.
    static QString cutWithEllipsis(const QString& text, int limit);
    // The first character (a whole surrogate pair when it is one) in upper case, or "?".
    static QString initialOf(const QString& name);
    // The widest a bubble of `kind` may be: its share of the window, and never more than the
    // pane leaves beside the avatar column.
    static int maxBubbleWidth(Kind kind, int rowWidth, int windowWidth);

    // The label and icon of "Удалить" in the context menu.
    static inline const QColor kDestructiveRed = QColor::fromRgba(0xFFF44336);
    static constexpr int kRowMargin = 8;
    static constexpr int kAvatarSize = 36;
    static constexpr int kAvatarColumn = 44;
    // How far a highlighted bubble's glow reaches past its rectangle.
    static constexpr int kHighlightGlowReach = 12;

private:
    void _showProfile(const User& user) const;
    void buildLayout(int rowWidth, int windowWidth);
    void paintAvatar(QPainter& painter, const BubblePalette& palette) const;

    BubbleMessage _subject;
    std::shared_ptr<MessageBubbleActions> _actions;
    std::unique_ptr<BubbleContent> _content;
    std::uint64_t _serial;

    int _cachedRowWidth = -1;
    int _cachedWindowWidth = -1;
    int _cachedHeight = 0;
    bool _laidOut = false;
    QRect _avatar; // empty when no avatar is drawn
    QRect _bubble;
};

} // namespace nelvik::app
