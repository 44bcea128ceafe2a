/*
 * Lays out sticker cells in a four-column grid of squares, with an optional spinner in the slot
 * after the last cell. setStickers matches the cell list to the new URLs and stores the loading
 * flag. place() then positions every cell and the spinner. heightForWidth gives the height the
 * enclosing scroll area needs for a given width.
 */
#include "screens/chat/compose/sticker_grid.h"

#include "screens/chat/compose/sticker_cell.h"
#include "screens/chat/timeline/list_spinner.h"

#include <algorithm>

namespace nelvik::app {

StickerGrid::StickerGrid(QWidget* parent) : QWidget(parent), _spinner(new ListSpinner(this))
{
    setObjectName(QStringLiteral("stickerGrid"));
    _spinner->setObjectName(QStringLiteral("stickerGridSpinner"));
    _spinner->setVisible(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height-for-width lets the enclosing layout ask heightForWidth, since both the row count and
    // the cell size depend on width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void StickerGrid::setStickers(const QStringList& urls, bool loading)
{
    // Keep the cells of a prefix that is still the same (a page appended).
    int same = 0;
    // Example: cells a,b,c and urls a,b,c,d,e give same = 3, so only d and e are created; urls a,x
    // delete b and c and add x.
    while (same < int(_cells.size()) && same < int(urls.size()) && _cells.at(same)->url() == urls.at(same))
        ++same;
    while (int(_cells.size()) > same)
        delete _cells.takeLast();
    for (int i = same; i < int(urls.size()); ++i) {
        auto* cell = new StickerCell(urls.at(i), this);
        connect(cell, &StickerCell::picked, this, &StickerGrid::picked);
        cell->show();
        _cells.append(cell);
    }
    _loading = loading;
    place();
    updateGeometry();
}

bool StickerGrid::showsSpinner() const
{
    // With no cells the spinner stays hidden here; the page shows its own spinner view for a first
    // page instead.
    return _loading && !_cells.isEmpty();
}

int StickerGrid::cellSize(int width) const
{
    // Example: width 320 gives (320 - 16 - 18) / 4 = 71. The max keeps a very narrow width from
    // giving a zero or negative size.
    return std::max(1, (width - 2 * kMargin - (kColumns - 1) * kGap) / kColumns);
}

int StickerGrid::heightForWidth(int width) const
{
    const int count = int(_cells.size()) + (showsSpinner() ? 1 : 0);
    // Rounds up: 13 cells plus a spinner make 14 slots, so 4 rows.
    const int rows = (count + kColumns - 1) / kColumns;
    return 2 * kMargin + rows * cellSize(width) + std::max(0, rows - 1) * kGap;
}

QSize StickerGrid::sizeHint() const
{
    return {320, heightForWidth(320)};
}

void StickerGrid::resizeEvent(QResizeEvent*)
{
    place();
}

void StickerGrid::place()
{
    const int size = cellSize(width());
    const auto box = [&](int i) {
        return QRect(kMargin + (i % kColumns) * (size + kGap), kMargin + (i / kColumns) * (size + kGap), size, size);
    };
    for (int i = 0; i < int(_cells.size()); ++i)
        _cells.at(i)->setGeometry(box(i));
    _spinner->setVisible(showsSpinner());
    if (showsSpinner())
        _spinner->setGeometry(box(int(_cells.size())));
}

} // namespace nelvik::app
