/*
 * Turns each account screen glyph into an icon. Each glyph maps to a fragment of outline shapes on
 * a 24 x 24 grid, and `renderOutlineIcon` draws that fragment in the requested size and colour.
 * `icon()` builds a QIcon holding two renderings of one glyph, at device pixel ratios 1 and 2.
 */
#include "screens/auth/account_icons.h"
#include "toolkit/line_icons.h"


namespace nelvik::app {

namespace {

// Outlines on a 24 x 24 grid, stroked with "currentColor" (filled where a shape says so).
const char* outline(AccountIcons::Glyph glyph)
{
    using G = AccountIcons::Glyph;
    // Each case returns a raw-string fragment that holds shapes only; the renderer is given
    // nothing but this text.
    switch (glyph) {
    case G::At:
        return R"(<circle cx="12" cy="12" r="4"/><path d="M16 8v5a3 3 0 0 0 6 0v-1a10 10 0 1 0-3.9 7.9"/>)";
    case G::LockOpen:
        return R"(<rect x="4" y="11" width="16" height="10" rx="2"/><path d="M8 11V7a4 4 0 0 1 7.9-0.9"/>)";
    case G::Lock:
        return R"(<rect x="4" y="11" width="16" height="10" rx="2"/><path d="M8 11V7a4 4 0 0 1 8 0v4"/>)";
    case G::Person:
        return R"(<circle cx="12" cy="8" r="4"/><path d="M4 21a8 8 0 0 1 16 0"/>)";
    case G::PersonAdd:
        return R"(<circle cx="9" cy="8" r="4"/><path d="M2 21a7 7 0 0 1 14 0M19 8v6M16 11h6"/>)";
    case G::Eye:
        return R"(<path d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12z"/><circle cx="12" cy="12" r="3"/>)";
    case G::EyeOff:
        // EyeOff is the Eye outline with one diagonal stroke added across it.
        return R"(<path d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12z"/><circle cx="12" cy="12" r="3"/><path d="M3 3l18 18"/>)";
    case G::ArrowForward:
        return R"(<path d="M4 12h16M14 6l6 6-6 6"/>)";
    case G::ArrowBack:
        return R"(<path d="M20 12H4M10 6l-6 6 6 6"/>)";
    case G::Close:
        return R"(<path d="M6 6l12 12M18 6L6 18"/>)";
    case G::Mail:
        return R"(<rect x="3" y="5" width="18" height="14" rx="2"/><path d="M3 7l9 6 9-6"/>)";
    case G::Phone:
        return R"(<rect x="7" y="2" width="10" height="20" rx="2"/><path d="M11 18h2"/>)";
    case G::Search:
        return R"(<circle cx="11" cy="11" r="7"/><path d="M16.5 16.5L21 21"/>)";
    case G::Settings:
        return R"(<circle cx="12" cy="12" r="3"/><path d="M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1"/><circle cx="12" cy="12" r="7"/>)";
    case G::ChatBubble:
        return R"(<path d="M4 4h16a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1H9l-5 4V5a1 1 0 0 1 1-1z"/>)";
    case G::MoreVertical:
        // The three dots set fill themselves, because an outline stroke alone would leave them
        // hollow rings.
        return R"(<circle cx="12" cy="5" r="1.6" fill="currentColor"/><circle cx="12" cy="12" r="1.6" fill="currentColor"/><circle cx="12" cy="19" r="1.6" fill="currentColor"/>)";
    case G::MarkRead:
        return R"(<path d="M21 11V7a2 2 0 0 0-2-2H5a2 2 0 0 0-2 2v10a2 2 0 0 0 2 2h7"/><path d="M3 7l9 6 9-6M15 18l2 2 4-4"/>)";
    case G::Delete:
        return R"(<path d="M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13M10 11v6M14 11v6"/>)";
    }
    // A value outside the listed glyphs gives an empty fragment, and `renderOutlineIcon` still
    // receives it.
    return "";
}

} // namespace

QPixmap AccountIcons::pixmap(Glyph glyph, int size, const QColor& color, qreal devicePixelRatio)
{
    // All drawing goes through `renderOutlineIcon`, so `pixmap()` and `icon()` share the same
    // fragments and colour.
    return renderOutlineIcon(outline(glyph), size, color, devicePixelRatio);
}

QIcon AccountIcons::icon(Glyph glyph, const QColor& color, int size)
{
    QIcon icon;
    // Two pixmaps of one size are added, at ratios 1.0 and 2.0, so the QIcon holds a rendering for
    // each of those densities.
    icon.addPixmap(pixmap(glyph, size, color, 1.0));
    icon.addPixmap(pixmap(glyph, size, color, 2.0));
    return icon;
}

} // namespace nelvik::app
