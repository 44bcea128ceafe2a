#pragma once
// The few line icons of the message list and its menu, drawn as paths so that they need no
// icon font and scale with the pixel ratio.

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QRectF>

namespace nelvik::app {

class BubbleIcons {
public:
    enum class Shape {
        Play, Reply, Forward, Copy, Edit, Pin, Delete, CloudDownload, ArrowDown, Close, Check,
        Keyboard, Smiley, PaperClip, Send, Info, Mute, Sweep, Exit, Block, Phone, Video, MoreVert,
        ChatBubble, Touch, Gif, BrokenImage, Mic, Search, Error, Pause,
    };

    // Draws `shape` centred in `box`, stroked or filled in `color`.
    static void paint(QPainter& painter, Shape shape, const QRectF& box, const QColor& color);
    // A square icon of `size` logical pixels.
    static QIcon icon(Shape shape, const QColor& color, int size = 24);
    // The menu entry tile: the icon on a rounded square of its colour at 15 %.
    static QIcon tileIcon(Shape shape, const QColor& color);
};

} // namespace nelvik::app
