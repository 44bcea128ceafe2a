#pragma once
// One message of the conversation as one painted row of the message list: the author's
// avatar, the bubble (text, photo, sticker, deleted, voice or file) and its footer. The
// bubble keeps no state of its own beyond its cached layout; every action goes back to the
// conversation screen through the actions given at construction.

#include "models/message.h"
#include "models/user.h"
#include "widgets/message_bubble/bubble_palette.h"
#include "widgets/message_bubble/message_bubble_actions.h"

#include <QColor>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>

class QPainter;
class QWidget;

namespace nelvik::app {

struct RichTextSegment {
    QString text;
    std::optional<QString> linkTarget; // set on links
};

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

    struct Hit {
        enum class Target { None, Row, Avatar, Quote, Link, Image, FileCard, Voice };
        Target target = Target::None;
        QString link; // the target URL of a link
    };

    MessageBubble(Message message, std::optional<User> sender, bool isMine, bool isGroupChat,
                  std::shared_ptr<MessageBubbleActions> actions, bool isHighlighted,
                  bool showAvatar);
    ~MessageBubble();
    MessageBubble(MessageBubble&&) noexcept;
    MessageBubble& operator=(MessageBubble&&) noexcept;

    const Message& message() const { return _message; }
    bool isMine() const { return _isMine; }
    bool isHighlighted() const { return _isHighlighted; }
    bool showAvatar() const { return _showAvatar; }
    Kind kind() const { return kindOf(_message); }
    // File before voice before deleted; text covers photos and stickers.
    static Kind kindOf(const Message& message);

    // Lays the row out for the pane width and the window width; returns its height. The height
    // is cached per width pair; the detailed layout may be dropped (dropLayout) and comes back
    // on the next paint.
    int heightFor(int rowWidth, int windowWidth, const BubblePalette& palette);
    void dropLayout();
    bool hasLayout() const { return _layout != nullptr; }
    // Invalidates the cache (a picture arrived and changes the photo's height).
    void invalidate();
    // The picture URLs the row shows (photo or sticker, avatar).
    QStringList pictureUrls() const;

    // Paints the row with its top left at `origin`; heightFor() must have been called.
    void paint(QPainter& painter, QPoint origin, const BubblePalette& palette);
    // The bubble's rectangle inside the row (after heightFor()).
    QRect bubbleRect() const;

    Hit hitTest(QPoint pointInRow) const;
    // Runs what a click on `hit` does.
    void activate(const Hit& hit) const;

    // The context menu of this message, in order.
    QList<MessageMenuEntry> menuEntries() const;
    static QList<MessageMenuEntry> menuEntriesFor(const Message& message, bool isMine);
    void choose(MessageMenuEntry::Action action) const;
    // Opens the context menu at a screen position over `parent`, without blocking.
    void _showContextMenu(QPoint globalPosition, QWidget* parent) const;

    // --- pure helpers, public for tests ---
    static QList<RichTextSegment> _buildRichText(const QString& text);
    static QString _formatTime(const Message& message);
    static QString _formatDuration(int seconds);
    static QString _formatFileSize(qint64 bytes);
    static QString fileExtension(const QString& fileName);
    static QString _getFileIcon(const QString& fileName);
    static QColor _getFileColor(const QString& fileName);
    // The first `limit` UTF-16 units and "..." when longer, never ending inside a surrogate pair.
    static QString cutWithEllipsis(const QString& text, int limit);
    // The first character (a whole surrogate pair when it is one) in upper case, or "?".
    static QString initialOf(const QString& name);
    // The widest a bubble of `kind` may be: its share of the window, and never more than the
    // pane leaves beside the avatar column.
    static int maxBubbleWidth(Kind kind, int rowWidth, int windowWidth);

    static constexpr int kRowMargin = 8;
    static constexpr int kAvatarSize = 36;
    static constexpr int kAvatarColumn = 44;

private:
    struct Layout;
    void _showProfile(const User& user) const;
    void buildLayout(int rowWidth, int windowWidth, const BubblePalette& palette);
    void paintTextBubble(QPainter& painter, const BubblePalette& palette) const;
    void paintDeleted(QPainter& painter) const;
    void paintVoice(QPainter& painter, const BubblePalette& palette) const;
    void paintFile(QPainter& painter, const BubblePalette& palette) const;
    void paintAvatar(QPainter& painter) const;
    void paintFooter(QPainter& painter, QPoint at) const;

    Message _message;
    std::optional<User> _sender;
    bool _isMine = false;
    bool _isGroupChat = false;
    std::shared_ptr<MessageBubbleActions> _actions;
    bool _isHighlighted = false;
    bool _showAvatar = false;

    int _cachedRowWidth = -1;
    int _cachedWindowWidth = -1;
    int _cachedHeight = 0;
    std::unique_ptr<Layout> _layout;
};

} // namespace nelvik::app
