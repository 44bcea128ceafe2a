#pragma once
// The line icons of the account and home screens, drawn from small SVG outlines of our own
// in any colour and size.

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace nelvik::app {

class AccountIcons {
public:
    enum class Glyph {
        At,
        LockOpen,
        Lock,
        Person,
        PersonAdd,
        Eye,
        EyeOff,
        ArrowForward,
        ArrowBack,
        Close,
        Mail,
        Phone,
        Search,
        Settings,
        ChatBubble,
        MoreVertical,
        MarkRead,
        Delete,
    };

    static QPixmap pixmap(Glyph glyph, int size, const QColor& color, qreal devicePixelRatio = 1.0);
    static QIcon icon(Glyph glyph, const QColor& color, int size = 24);
};

} // namespace nelvik::app
