/*
 * Draws line icons by wrapping a glyph's SVG shapes in a 24x24 SVG document and handing that
 * document to a render function looked up once in a separately loaded module. outline() maps each
 * Glyph to its shapes. renderOutlineIcon() builds the document in one colour and paints it into a
 * transparent pixmap sized for the device pixel ratio. LineIcons::icon() bundles 1x and 2x pixmaps
 * into a QIcon. When the module cannot be loaded, pixmaps are still made of the right size but
 * stay empty.
 */
#include "toolkit/line_icons.h"

#include "nelvik/core/errors.h"
#include "nelvik/plugins/internal/plugin_module.h"

#include <QLoggingCategory>
#include <QPainter>

Q_LOGGING_CATEGORY(lcIcons, "nelvik.app.icons", QtWarningMsg)

namespace nelvik::app {

namespace {

using RenderOutline = void (*)(const QByteArray* svg, QPainter* painter);

// The outlines' module is loaded with the first icon; null when it cannot be loaded, and the
// icons stay blank.
RenderOutline outlineRenderer()
{
    // The lambda runs on the first call only; a failure is logged once and the null result is
    // kept, so loading the module is never tried again.
    static const RenderOutline render = []() -> RenderOutline {
        try {
            // Looks up the exported entry by its symbol name in the module file named by
            // LineIcons::kModuleFile; a failure is expected as an exception.
            return plugins::internal::moduleEntry<RenderOutline>(QString::fromLatin1(LineIcons::kModuleFile),
                                                                 "nelvik_svg_outline_render");
        } catch (const std::exception& e) {
            qCWarning(lcIcons).noquote() << "line icons are not drawn:" << errorText(e);
            return nullptr;
        }
    }();
    return render;
}

// Outlines on a 24 x 24 grid, stroked with "currentColor" (filled where a shape says so).
const char* outline(LineIcons::Glyph glyph)
{
    using G = LineIcons::Glyph;
    // A value that matches none of the cases falls through to the empty outline below, which gives
    // a blank icon.
    switch (glyph) {
    // Each case gives only the inner shapes; stroke colour, width, caps and joins come from the
    // root element built in renderOutlineIcon().
    case G::ArrowBack: return R"(<path d="M20 12H4M10 6l-6 6 6 6"/>)";
    case G::Settings:
        return R"(<circle cx="12" cy="12" r="3"/><path d="M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1"/><circle cx="12" cy="12" r="7"/>)";
    case G::Person: return R"(<circle cx="12" cy="8" r="4"/><path d="M4 21a8 8 0 0 1 16 0"/>)";
    case G::PersonAdd: return R"(<circle cx="9" cy="8" r="4"/><path d="M2 21a7 7 0 0 1 14 0M19 8v6M16 11h6"/>)";
    case G::ChevronRight: return R"(<path d="M9 6l6 6-6 6"/>)";
    case G::Bell: return R"(<path d="M6 16V11a6 6 0 0 1 12 0v5l2 2H4zM10 21h4"/>)";
    case G::Palette:
        // Shapes marked fill="currentColor" are filled with the icon colour once it is
        // substituted; all other shapes are stroked only.
        return R"(<path d="M12 3a9 9 0 0 0 0 18c1.5 0 2-1 2-2s-1-1.5-1-2.5 1-1.5 2-1.5h2a4 4 0 0 0 4-4c0-4.4-4-8-9-8z"/><circle cx="7.5" cy="11" r="1.2" fill="currentColor"/><circle cx="10" cy="7" r="1.2" fill="currentColor"/><circle cx="15" cy="7" r="1.2" fill="currentColor"/>)";
    case G::Globe: return R"(<circle cx="12" cy="12" r="9"/><path d="M3 12h18M12 3c3 3.5 3 14.5 0 18M12 3c-3 3.5-3 14.5 0 18"/>)";
    case G::Eye: return R"(<path d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12z"/><circle cx="12" cy="12" r="3"/>)";
    case G::Shield: return R"(<path d="M12 3l8 3v6c0 5-3.5 8-8 9-4.5-1-8-4-8-9V6z"/>)";
    case G::Help: return R"(<circle cx="12" cy="12" r="9"/><path d="M9.5 9a2.5 2.5 0 1 1 3.5 2.3c-.7.3-1 .9-1 1.7M12 17h.01"/>)";
    case G::Document: return R"(<path d="M6 3h8l4 4v14H6zM14 3v4h4M9 12h6M9 16h6"/>)";
    case G::Logout: return R"(<path d="M14 4H6v16h8M10 12h11M17 8l4 4-4 4"/>)";
    case G::Cake: return R"(<path d="M4 21V13h16v8zM4 17c2 1 4 1 5.3 0s4-1 5.3 0 4 1 5.4 0M12 13V9M12 6.5a1.3 1.3 0 0 0 0-2.6"/>)";
    case G::Phone: return R"(<path d="M5 4h4l2 5-2.5 1.5a11 11 0 0 0 5 5L15 13l5 2v4a2 2 0 0 1-2 2A16 16 0 0 1 3 6a2 2 0 0 1 2-2z"/>)";
    case G::Link: return R"(<path d="M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1"/>)";
    case G::Copy: return R"(<rect x="9" y="9" width="11" height="11" rx="2"/><path d="M5 15V5a1 1 0 0 1 1-1h9"/>)";
    case G::Gift: return R"(<rect x="3" y="8" width="18" height="4"/><path d="M5 12v9h14v-9M12 8v13M12 8S10.5 3 8 4s1 4 4 4zM12 8s1.5-5 4-4-1 4-4 4z"/>)";
    case G::Message: return R"(<path d="M4 4h16a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1H9l-5 4V5a1 1 0 0 1 1-1z"/>)";
    case G::Photo: return R"(<rect x="3" y="4" width="18" height="16" rx="2"/><circle cx="8.5" cy="9.5" r="1.5"/><path d="M21 16l-5-5-9 9"/>)";
    case G::Camera: return R"(<path d="M3 8h4l2-3h6l2 3h4v12H3z"/><circle cx="12" cy="13" r="4"/>)";
    case G::Delete: return R"(<path d="M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13M10 11v6M14 11v6"/>)";
    case G::Edit: return R"(<path d="M4 20h4L19 9l-4-4L4 16zM13.5 6.5l4 4"/>)";
    case G::Verified:
        // The badge is filled and unstroked, and the check mark's stroke is literal white, so the
        // mark stays white whatever colour is asked for.
        return R"(<path fill="currentColor" stroke="none" d="M12 1.5l2.6 1.9 3.2-.2 1 3 2.7 1.8-1 3 1 3-2.7 1.8-1 3-3.2-.2L12 22.5l-2.6-1.9-3.2.2-1-3-2.7-1.8 1-3-1-3 2.7-1.8 1-3 3.2.2z"/><path stroke="white" d="M8 12.2l2.7 2.7L16.2 9.4"/>)";
    case G::Block: return R"(<circle cx="12" cy="12" r="9"/><path d="M5.6 5.6l12.8 12.8"/>)";
    case G::VolumeUp: return R"(<path d="M4 9h4l5-4v14l-5-4H4zM16 9a4 4 0 0 1 0 6M18.5 6.5a7.5 7.5 0 0 1 0 11"/>)";
    case G::Vibration: return R"(<rect x="8" y="3" width="8" height="18" rx="2"/><path d="M4 8v8M20 8v8M2 10v4M22 10v4"/>)";
    // The same bubble as Message with a check mark drawn inside it.
    case G::ReadReceipt: return R"(<path d="M4 4h16a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1H9l-5 4V5a1 1 0 0 1 1-1z"/><path d="M8.5 10l2.5 2.5 4.5-4.5"/>)";
    case G::Download: return R"(<path d="M12 3v12M7 10l5 5 5-5M4 20h16"/>)";
    case G::Blur:
        // A 3x3 grid of filled dots whose radius grows toward the centre.
        return R"(<circle cx="6" cy="6" r="1" fill="currentColor"/><circle cx="12" cy="6" r="1.5" fill="currentColor"/><circle cx="18" cy="6" r="1" fill="currentColor"/><circle cx="6" cy="12" r="1.5" fill="currentColor"/><circle cx="12" cy="12" r="2.5" fill="currentColor"/><circle cx="18" cy="12" r="1.5" fill="currentColor"/><circle cx="6" cy="18" r="1" fill="currentColor"/><circle cx="12" cy="18" r="1.5" fill="currentColor"/><circle cx="18" cy="18" r="1" fill="currentColor"/>)";
    case G::Lock: return R"(<rect x="4" y="11" width="16" height="10" rx="2"/><path d="M8 11V7a4 4 0 0 1 8 0v4"/>)";
    case G::Devices: return R"(<rect x="2" y="5" width="14" height="10" rx="1"/><path d="M5 19h8M9 15v4"/><rect x="17" y="8" width="5" height="11" rx="1"/>)";
    case G::Moon: return R"(<path d="M20 14.5A8 8 0 0 1 9.5 4a8 8 0 1 0 10.5 10.5z"/>)";
    case G::Sun: return R"(<circle cx="12" cy="12" r="4"/><path d="M12 2v2M12 20v2M2 12h2M20 12h2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4"/>)";
    // A circle split by a vertical line, with its right half filled.
    case G::AutoMode: return R"(<circle cx="12" cy="12" r="9"/><path d="M12 3v18" /><path fill="currentColor" d="M12 3a9 9 0 0 1 0 18z"/>)";
    case G::Check: return R"(<path d="M5 12.5l4.5 4.5L19 7.5"/>)";
    // The same outline as Phone.
    case G::Call: return R"(<path d="M5 4h4l2 5-2.5 1.5a11 11 0 0 0 5 5L15 13l5 2v4a2 2 0 0 1-2 2A16 16 0 0 1 3 6a2 2 0 0 1 2-2z"/>)";
    case G::Video: return R"(<rect x="3" y="6" width="13" height="12" rx="2"/><path d="M16 10l5-3v10l-5-3z"/>)";
    case G::MoreVertical:
        // Three filled dots in a column, kept small so they read as dots rather than rings.
        return R"(<circle cx="12" cy="5" r="1.6" fill="currentColor"/><circle cx="12" cy="12" r="1.6" fill="currentColor"/><circle cx="12" cy="19" r="1.6" fill="currentColor"/>)";
    case G::Attach: return R"(<path d="M20 11.5l-8 8a5 5 0 0 1-7-7l8.5-8.5a3.5 3.5 0 0 1 5 5L10 17.5a2 2 0 0 1-3-3l7.5-7.5"/>)";
    case G::Emoji: return R"(<circle cx="12" cy="12" r="9"/><path d="M8 14a5 5 0 0 0 8 0"/><circle cx="9" cy="10" r="1" fill="currentColor"/><circle cx="15" cy="10" r="1" fill="currentColor"/>)";
    case G::Mic: return R"(<rect x="9" y="3" width="6" height="11" rx="3"/><path d="M5 11a7 7 0 0 0 14 0M12 18v3"/>)";
    }
    // Reached only for a value that matches no case.
    return "";
}

} // namespace

QPixmap renderOutlineIcon(const char* outline, int size, const QColor& color, qreal devicePixelRatio)
{
    // The colour goes in as #rrggbb without alpha; alpha is applied through the painter's opacity
    // further down.
    const QString rgb = color.name(QColor::HexRgb);
    // The root sets fill to none and stroke to the colour with width 2 and round caps and joins,
    // so shapes are drawn as lines unless they say otherwise.
    const QString svg = QStringLiteral(
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="%1" )"
        R"(stroke-width="2" stroke-linecap="round" stroke-linejoin="round">%2</svg>)")
        .arg(rgb, QString::fromLatin1(outline).replace(QLatin1String("currentColor"), rgb));
    const QByteArray data = svg.toUtf8();
    // Example: size 24 at ratio 2.0 gives a 48x48 pixmap; at 1.25 it gives 30x30.
    const int pixels = qRound(size * devicePixelRatio);
    QPixmap pixmap(pixels, pixels);
    // Starts transparent, so whatever the shapes leave empty, or the whole pixmap when there is no
    // renderer, shows what lies beneath it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Example: a colour with alpha 128 paints at an opacity of about 0.5.
    painter.setOpacity(color.alphaF());
    // The renderer draws the 24x24 viewBox onto the painter's device, so the same shapes scale to
    // any pixel size.
    if (RenderOutline render = outlineRenderer())
        render(&data, &painter);
    // Painting is ended before the ratio is set and the pixmap returned.
    painter.end();
    // Set after painting, so drawing happens in device pixels while the pixmap reports its logical
    // size: 48 pixels at 2.0 lay out as 24.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QPixmap LineIcons::pixmap(Glyph glyph, int size, const QColor& color, qreal devicePixelRatio)
{
    return renderOutlineIcon(outline(glyph), size, color, devicePixelRatio);
}

QIcon LineIcons::icon(Glyph glyph, const QColor& color, int size)
{
    QIcon icon;
    // A 1x and a 2x pixmap of the same logical size let QIcon choose the sharper one on
    // high-density screens.
    icon.addPixmap(pixmap(glyph, size, color, 1.0));
    icon.addPixmap(pixmap(glyph, size, color, 2.0));
    return icon;
}

} // namespace nelvik::app
