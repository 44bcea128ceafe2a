/*
 * Draws a set of small line icons as painter paths on a 24 × 24 design grid, scaled to whatever
 * box is given, and wraps them in QIcons. paint() does all the drawing, and its switch holds one
 * case per Shape. icon() caches its results by colour, size and shape, each with a 1× and a 2×
 * pixmap. tileIcon() draws the icon over a faint rounded square of the same colour and keeps no
 * cache.
 */
#include "widgets/message_bubble/bubble_icons.h"

#include <QHash>
#include <QPainterPath>
#include <QPixmap>

namespace nelvik::app {

namespace {

// x and y scale separately with the box's width and height, so the point (12, 12) is always the
// box's centre.
QPointF at(const QRectF& box, double x, double y)
{
    // Coordinates in a 24 × 24 design grid.
    return {box.left() + box.width() * x / 24.0, box.top() + box.height() * y / 24.0};
}

} // namespace

void BubbleIcons::paint(QPainter& painter, Shape shape, const QRectF& box, const QColor& color)
{
    // save() and restore() keep the pen, brush, font and antialiasing set here from leaking into
    // the caller's painter; the Gif case changes the font and MoreVert the brush.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Pen width and corner radii follow the box width alone. At 24 px one unit is one pixel and
    // the stroke is two pixels wide; in a box that is not square, the outlines stretch but the
    // strokes do not.
    const double unit = box.width() / 24.0;
    QPen pen(color, 2.0 * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    auto line = [&](double x1, double y1, double x2, double y2) { painter.drawLine(at(box, x1, y1), at(box, x2, y2)); };
    // rect() takes a grid origin and a size and returns the box rectangle, so rect(8, 8, 12, 13)
    // spans grid 8..20 across and 8..21 down.
    auto rect = [&](double x, double y, double w, double h) {
        return QRectF(at(box, x, y), at(box, x + w, y + h));
    };
    switch (shape) {
    // Play, Pause and Send are filled paths; the other shapes, apart from MoreVert's dots and the
    // Gif label, are outlines drawn with the round-capped pen.
    case Shape::Play: {
        QPainterPath path;
        path.moveTo(at(box, 8, 5));
        path.lineTo(at(box, 19, 12));
        path.lineTo(at(box, 8, 19));
        path.closeSubpath();
        painter.fillPath(path, color);
        break;
    }
    case Shape::Pause: {
        QPainterPath path;
        // Two bars, each 3.5 grid units wide, start at x 7 and x 13.5, leaving a gap of three
        // units between them.
        path.addRoundedRect(QRectF(at(box, 7, 5), at(box, 10.5, 19)), 1, 1);
        path.addRoundedRect(QRectF(at(box, 13.5, 5), at(box, 17, 19)), 1, 1);
        painter.fillPath(path, color);
        break;
    }
    case Shape::Reply:
    case Shape::Forward: {
        // Reply and Forward share one drawing. For Forward, fx mirrors x about the grid's centre,
        // so x 4 becomes 20.
        const bool back = shape == Shape::Reply;
        auto fx = [&](double x) { return back ? x : 24 - x; };
        QPainterPath path;
        path.moveTo(at(box, fx(10), 6));
        path.lineTo(at(box, fx(4), 11));
        path.lineTo(at(box, fx(10), 16));
        painter.drawPath(path);
        QPainterPath curve;
        curve.moveTo(at(box, fx(4), 11));
        // The tail starts where the chevron points, at (4, 11), and sweeps right and down to (20,
        // 19).
        curve.cubicTo(at(box, fx(14), 11), at(box, fx(20), 12), at(box, fx(20), 19));
        painter.drawPath(curve);
        break;
    }
    case Shape::Copy:
        // The front sheet spans (8, 8) to (20, 21); the two lines sketch the corner of a sheet
        // behind it.
        painter.drawRoundedRect(rect(8, 8, 12, 13), 2 * unit, 2 * unit);
        line(4, 16, 4, 5);
        line(4, 4, 15, 4);
        break;
    case Shape::Edit: {
        line(5, 19, 7, 13);
        line(7, 13, 16, 4);
        line(16, 4, 20, 8);
        line(20, 8, 11, 17);
        line(11, 17, 5, 19);
        break;
    }
    case Shape::Pin: {
        line(9, 4, 15, 4);
        line(10, 4, 10, 10);
        line(14, 4, 14, 10);
        line(7, 14, 17, 14);
        line(10, 10, 7, 14);
        line(14, 10, 17, 14);
        line(12, 14, 12, 21);
        break;
    }
    case Shape::Delete:
        // A lid line runs across at y 6, with a handle rising to y 3. Below it, a 12 × 15 body
        // holds two upright strokes.
        line(4, 6, 20, 6);
        line(9, 6, 10, 3);
        line(10, 3, 14, 3);
        line(14, 3, 15, 6);
        painter.drawRoundedRect(rect(6, 6, 12, 15), 1.5 * unit, 1.5 * unit);
        line(10, 10, 10, 17);
        line(14, 10, 14, 17);
        break;
    case Shape::CloudDownload: {
        QPainterPath cloud;
        cloud.moveTo(at(box, 7, 18));
        // Three cubics run from (7, 18) over the top to (17, 18), leaving the bottom open. The
        // arrow passes through that gap down to y 19.
        cloud.cubicTo(at(box, 2, 18), at(box, 2, 11), at(box, 7, 11));
        cloud.cubicTo(at(box, 8, 5), at(box, 16, 5), at(box, 17, 10));
        cloud.cubicTo(at(box, 22, 10), at(box, 22, 18), at(box, 17, 18));
        painter.drawPath(cloud);
        line(12, 11, 12, 19);
        line(9, 16, 12, 19);
        line(15, 16, 12, 19);
        break;
    }
    case Shape::ArrowDown:
        line(12, 5, 12, 19);
        line(6, 13, 12, 19);
        line(18, 13, 12, 19);
        break;
    case Shape::Close:
        line(6, 6, 18, 18);
        line(18, 6, 6, 18);
        break;
    case Shape::Check:
        line(5, 12, 10, 17);
        line(10, 17, 19, 7);
        break;
    case Shape::Keyboard:
        painter.drawRoundedRect(rect(2, 6, 20, 12), 2 * unit, 2 * unit);
        for (double x : {6.0, 10.0, 14.0, 18.0})
            line(x, 10, x + 0.01, 10);
        line(8, 14, 16, 14);
        break;
    case Shape::Smiley:
        painter.drawEllipse(rect(3, 3, 18, 18));
        line(9, 10, 9.01, 10);
        line(15, 10, 15.01, 10);
        {
            QPainterPath mouth;
            mouth.moveTo(at(box, 8, 14));
            mouth.quadTo(at(box, 12, 18), at(box, 16, 14));
            painter.drawPath(mouth);
        }
        break;
    case Shape::PaperClip: {
        QPainterPath clip;
        clip.moveTo(at(box, 16, 7));
        clip.lineTo(at(box, 8, 15));
        clip.cubicTo(at(box, 6, 17), at(box, 8, 20), at(box, 10, 18));
        clip.lineTo(at(box, 19, 9));
        clip.cubicTo(at(box, 22, 5), at(box, 17, 1), at(box, 14, 5));
        clip.lineTo(at(box, 5, 14));
        painter.drawPath(clip);
        break;
    }
    case Shape::Send: {
        QPainterPath path;
        path.moveTo(at(box, 3, 20));
        path.lineTo(at(box, 21, 12));
        path.lineTo(at(box, 3, 4));
        path.lineTo(at(box, 5, 12));
        path.closeSubpath();
        painter.fillPath(path, color);
        break;
    }
    case Shape::Info:
        painter.drawEllipse(rect(3, 3, 18, 18));
        line(12, 11, 12, 17);
        line(12, 7.5, 12.01, 7.5);
        break;
    case Shape::Mute:
        line(4, 10, 4, 14);
        line(4, 10, 8, 10);
        line(4, 14, 8, 14);
        line(8, 10, 13, 5);
        line(8, 14, 13, 19);
        line(13, 5, 13, 19);
        line(16, 9, 21, 15);
        line(21, 9, 16, 15);
        break;
    case Shape::Sweep:
        line(15, 3, 10, 12);
        painter.drawRoundedRect(rect(5, 12, 10, 4), unit, unit);
        line(6, 16, 4, 21);
        line(10, 16, 9, 21);
        line(14, 16, 14, 21);
        break;
    case Shape::Exit:
        line(10, 4, 4, 4);
        line(4, 4, 4, 20);
        line(4, 20, 10, 20);
        line(9, 12, 20, 12);
        line(16, 8, 20, 12);
        line(16, 16, 20, 12);
        break;
    case Shape::Block:
        painter.drawEllipse(rect(3, 3, 18, 18));
        line(6, 18, 18, 6);
        break;
    case Shape::Phone: {
        QPainterPath phone;
        phone.moveTo(at(box, 6, 3));
        phone.lineTo(at(box, 9, 3));
        phone.lineTo(at(box, 10, 8));
        phone.lineTo(at(box, 8, 10));
        phone.cubicTo(at(box, 9, 13), at(box, 11, 15), at(box, 14, 16));
        phone.lineTo(at(box, 16, 14));
        phone.lineTo(at(box, 21, 15));
        phone.lineTo(at(box, 21, 18));
        phone.cubicTo(at(box, 21, 20), at(box, 19, 21), at(box, 17, 21));
        phone.cubicTo(at(box, 9, 20), at(box, 4, 15), at(box, 3, 7));
        phone.cubicTo(at(box, 3, 5), at(box, 4, 3), at(box, 6, 3));
        painter.drawPath(phone);
        break;
    }
    case Shape::Video:
        painter.drawRoundedRect(rect(2, 6, 14, 12), 2 * unit, 2 * unit);
        line(16, 10, 22, 7);
        line(22, 7, 22, 17);
        line(22, 17, 16, 14);
        break;
    case Shape::MoreVert:
        painter.setBrush(color);
        for (double y : {5.0, 12.0, 19.0})
            painter.drawEllipse(at(box, 12, y), 1.3 * unit, 1.3 * unit);
        break;
    case Shape::ChatBubble: {
        QPainterPath path;
        path.addRoundedRect(rect(3, 4, 18, 13), 3 * unit, 3 * unit);
        painter.drawPath(path);
        line(7, 17, 6, 21);
        line(6, 21, 11, 17);
        break;
    }
    case Shape::Touch:
        line(10, 11, 10, 4);
        painter.drawEllipse(rect(8.5, 2, 3, 3));
        line(10, 11, 16, 12);
        line(16, 12, 18, 15);
        line(18, 15, 16, 21);
        line(16, 21, 10, 21);
        line(10, 21, 6, 15);
        line(6, 15, 10, 15);
        break;
    case Shape::Gif: {
        painter.drawRoundedRect(rect(2, 5, 20, 14), 2 * unit, 2 * unit);
        QFont font = painter.font();
        // The label's pixel size follows the box: seven units plus one, which gives 8 px in a 24
        // px box and 15 px in a 48 px one.
        font.setPixelSize(int(7 * unit) + 1);
        font.setBold(true);
        painter.setFont(font);
        // The label is centred in the same rounded rectangle drawn just above it.
        painter.drawText(rect(2, 5, 20, 14), Qt::AlignCenter, QStringLiteral("GIF"));
        break;
    }
    case Shape::Search:
        painter.drawEllipse(rect(4, 4, 12, 12));
        line(14.5, 14.5, 20, 20);
        break;
    case Shape::Error:
        painter.drawEllipse(rect(3, 3, 18, 18));
        line(12, 7.5, 12, 13);
        line(12, 16.5, 12.01, 16.5);
        break;
    case Shape::BrokenImage:
        painter.drawRoundedRect(rect(3, 3, 18, 18), 2 * unit, 2 * unit);
        line(3, 15, 8, 10);
        line(8, 10, 11, 13);
        line(11, 13, 14, 10);
        line(14, 10, 21, 17);
        // The diagonal from (13, 3) to (10, 21) crosses the whole frame over the mountain line.
        line(13, 3, 10, 21);
        break;
    case Shape::Mic:
        painter.drawRoundedRect(rect(9, 3, 6, 11), 3 * unit, 3 * unit);
        {
            QPainterPath arc;
            arc.moveTo(at(box, 6, 11));
            arc.quadTo(at(box, 6, 18), at(box, 12, 18));
            arc.quadTo(at(box, 18, 18), at(box, 18, 11));
            painter.drawPath(arc);
        }
        line(12, 18, 12, 21);
        break;
    }
    // This returns the painter to the state saved on entry, pen, brush and font included.
    painter.restore();
}

QIcon BubbleIcons::icon(Shape shape, const QColor& color, int size)
{
    // Every button and menu entry asks again on each theme change; an icon depends on nothing
    // but what is asked for, so it is drawn once (the few hundred kept are dropped when full).
    static QHash<quint64, QIcon> drawn;
    constexpr qsizetype kMaxKept = 512;
    // The colour's RGBA fills the low 32 bits, the size bits 32..47 and the shape bits 48..55, so
    // one key names one drawing.
    const quint64 key = quint64(color.rgba()) | quint64(quint16(size)) << 32 | quint64(quint8(shape)) << 48;
    if (const auto found = drawn.constFind(key); found != drawn.cend())
        return *found;
    // At 512 entries the whole cache is emptied rather than one entry dropped; icons are drawn
    // again as they are asked for.
    if (drawn.size() >= kMaxKept)
        drawn.clear();
    QIcon result;
    // Each icon carries a 1× and a 2× pixmap with its device pixel ratio set, so QIcon can pick
    // the sharper one on a dense screen. A 24 px icon gets 24 × 24 and 48 × 48 pixmaps.
    for (int scale : {1, 2}) {
        QPixmap pixmap(size * scale, size * scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(painter, shape, QRectF(0, 0, size * scale, size * scale), color);
        // The painter is ended before the pixmap is marked and added, so the drawing into it is
        // complete.
        painter.end();
        pixmap.setDevicePixelRatio(scale);
        result.addPixmap(pixmap);
    }
    drawn.insert(key, result);
    return result;
}

QIcon BubbleIcons::tileIcon(Shape shape, const QColor& color)
{
    // Unlike icon(), nothing is cached here: each call draws both pixmaps again.
    QIcon result;
    for (int scale : {1, 2}) {
        QPixmap pixmap(32 * scale, 32 * scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor tile = color;
        // The tile is the same colour at 15 % opacity, whatever alpha the colour itself had.
        tile.setAlphaF(0.15);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tile);
        painter.drawRoundedRect(QRectF(0, 0, 32 * scale, 32 * scale), 8 * scale, 8 * scale);
        // The 18-unit icon box sits seven units in from each side of the 32-unit tile (7 + 18 + 7
        // = 32), so it is centred; at 2× every value doubles.
        paint(painter, shape, QRectF(7 * scale, 7 * scale, 18 * scale, 18 * scale), color);
        painter.end();
        pixmap.setDevicePixelRatio(scale);
        result.addPixmap(pixmap);
    }
    return result;
}

} // namespace nelvik::app
