// The entry of the outline icons' module (libnelvik_svg_outlines.so): Qt SVG, which draws the
// line icons' outlines, loaded with the first icon drawn so that it stays off the start path.

#include <QByteArray>
#include <QPainter>
#include <QSvgRenderer>

extern "C" Q_DECL_EXPORT void nelvik_svg_outline_render(const QByteArray* svg, QPainter* painter)
{
    QSvgRenderer renderer(*svg);
    renderer.render(painter);
}
