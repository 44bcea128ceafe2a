/*
 * A clickable square that shows one sticker URL through a NetworkImage child covering its whole
 * area, and turns a click into picked with that URL.
 */
#include "screens/chat/compose/sticker_cell.h"

#include "toolkit/network_image.h"

#include <QUrl>

namespace nelvik::app {

StickerCell::StickerCell(QString url, QWidget* parent) : QAbstractButton(parent), _url(std::move(url))
{
    setObjectName(QStringLiteral("stickerCell"));
    setCursor(Qt::PointingHandCursor);
    _image = new NetworkImage(this);
    // The child lets mouse events through, so presses reach this button and fire its clicked
    // signal.
    _image->setAttribute(Qt::WA_TransparentForMouseEvents);
    _image->setCover(true);
    _image->setCornerRadius(8);
    _image->setPlaceholderColor(QColor::fromRgba(0xFF2A2A2A));
    _image->setUrl(QUrl(_url));
    connect(this, &QAbstractButton::clicked, this, [this] { emit picked(_url); });
}

void StickerCell::resizeEvent(QResizeEvent*)
{
    // Keeps the picture covering the cell each time the grid places it.
    _image->setGeometry(rect());
}

void StickerCell::paintEvent(QPaintEvent*)
{
    // The picture child draws the whole cell.
}

} // namespace nelvik::app
