#pragma once
// Line icons of the profile, settings and theme screens, drawn from small SVG outlines of our
// own in any colour and size.

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace nelvik::app {

class LineIcons {
public:
    // Qt SVG, which draws the outlines, is in this module of its own (toolkit/module/).
    static constexpr const char* kModuleFile = "libnelvik_svg_outlines.so";

    enum class Glyph {
        ArrowBack, Settings, Person, PersonAdd, ChevronRight, Bell, Palette, Globe, Eye, Shield,
        Help, Document, Logout, Cake, Phone, Link, Copy, Gift, Message, Photo, Camera, Delete,
        Edit, Verified, Block, VolumeUp, Vibration, ReadReceipt, Download, Blur, Lock, Devices,
        Moon, Sun, AutoMode, Check, Call, Video, MoreVertical, Attach, Emoji, Mic,
    };

    static QPixmap pixmap(Glyph glyph, int size, const QColor& color, qreal devicePixelRatio = 1.0);
    static QIcon icon(Glyph glyph, const QColor& color, int size = 24);
};

// Draws an SVG outline on a 24x24 grid ("currentColor" taken as `color`) into a pixmap; shared
// by every set of line icons.
QPixmap renderOutlineIcon(const char* outline, int size, const QColor& color, qreal devicePixelRatio);

} // namespace nelvik::app
