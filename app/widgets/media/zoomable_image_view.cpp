/*
 * Loads one picture from the network and lets the user zoom and pan it. The constructor starts
 * fetch(), which awaits ImageLoader, turns any exception into a null image and calls back only
 * while the view still exists; the callback sets Ready or Error. _zoom and _offset describe the
 * picture relative to its centred, aspect-fitted rectangle. fittedRect() turns them into the
 * rectangle that paintEvent() draws, and clampOffset() keeps panning within the part that
 * overhangs the widget. Wheel, drag and double click only change _zoom and _offset.
 */
#include "widgets/media/zoomable_image_view.h"

#include "nelvik/core/errors.h"
#include "nelvik/core/guard.h"
#include "toolkit/image_loader.h"
#include "widgets/media/busy_indicator.h"
#include "widgets/message_bubble/bubble_icons.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>

namespace nelvik::app {

namespace {
Task<void> fetch(ZoomableImageView* view, QUrl url, std::function<void(std::shared_ptr<const LoadedImage>)> done)
{
    Guard guard(view);
    std::shared_ptr<const LoadedImage> image;
    try {
        image = co_await ImageLoader::instance().load(url);
    } catch (...) {
        // Every kind of load failure ends as a null image, and so in the Error state.
        image.reset();
    }
    if (guard)
        done(std::move(image));
}
} // namespace

ZoomableImageView::ZoomableImageView(QUrl url, QWidget* parent)
    : QWidget(parent), _url(std::move(url)), _spinner(new BusyIndicator(Qt::white, this))
{
    setObjectName(QStringLiteral("fullScreenImage"));
    setMouseTracking(false);
    load();
}

void ZoomableImageView::load()
{
    fetch(this, _url, [this](std::shared_ptr<const LoadedImage> image) {
        // A null result or an empty first frame both show the broken-image icon; only the first
        // frame is kept.
        if (!image || image->firstFrame.isNull()) {
            setState(State::Error);
            return;
        }
        _image = image->firstFrame;
        setState(State::Ready);
    }).detach();
}

void ZoomableImageView::setState(State state)
{
    _state = state;
    _spinner->setVisible(state == State::Loading);
    update();
    emit stateChanged(state);
}

QRectF ZoomableImageView::fittedRect() const
{
    if (_image.isNull() || width() <= 0 || height() <= 0)
        return {};
    // Example: a 2000×1000 picture in an 800×600 widget fits as 800×400; at zoom 2 it is 1600×800,
    // with its top left at (−400, −100) plus the offset.
    const QSizeF shown = QSizeF(_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio) * _zoom;
    const QPointF topLeft((width() - shown.width()) / 2 + _offset.x(), (height() - shown.height()) / 2 + _offset.y());
    return QRectF(topLeft, shown);
}

void ZoomableImageView::clampOffset()
{
    // The picture may be moved only as far as its zoomed part reaches beyond the widget.
    const QSizeF fitted = QSizeF(_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio) * _zoom;
    // Same example: maxX = (1600 − 800) / 2 = 400 and maxY = (800 − 600) / 2 = 100. At zoom 1 both
    // are 0, so the offset snaps back to the centre.
    const double maxX = std::max(0.0, (fitted.width() - width()) / 2);
    const double maxY = std::max(0.0, (fitted.height() - height()) / 2);
    _offset.setX(std::clamp(_offset.x(), -maxX, maxX));
    _offset.setY(std::clamp(_offset.y(), -maxY, maxY));
}

void ZoomableImageView::setZoom(double zoom, QPointF anchor)
{
    const double next = std::clamp(zoom, 1.0, kMaxZoom);
    if (_image.isNull() || next == _zoom)
        return;
    // Keep the point under the anchor where it is.
    const QPointF centre(width() / 2.0, height() / 2.0);
    // fromCentre is the anchor's distance from the picture's centre; scaling by next/_zoom moves
    // that point by fromCentre × (ratio − 1), and the offset takes the same amount away. Example:
    // centre (400, 300), offset 0, anchor (500, 300), zoom 1 → 2: the offset becomes (−100, 0).
    const QPointF fromCentre = anchor - centre - _offset;
    _offset -= fromCentre * (next / _zoom - 1.0);
    _zoom = next;
    clampOffset();
    update();
}

void ZoomableImageView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (_state == State::Ready) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(fittedRect(), _image);
    } else if (_state == State::Error) {
        BubbleIcons::paint(p, BubbleIcons::Shape::BrokenImage, QRectF(width() / 2.0 - 32, height() / 2.0 - 32, 64, 64),
                           QColor(0xFF9E9E9E));
    }
}

void ZoomableImageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
    clampOffset();
}

void ZoomableImageView::wheelEvent(QWheelEvent* event)
{
    // One wheel notch is 120 units: each notch up multiplies the zoom by 1.25 and each notch down
    // divides it, so three notches up from 1 give about 1.95.
    const double steps = event->angleDelta().y() / 120.0;
    setZoom(_zoom * std::pow(1.25, steps), event->position());
    event->accept();
}

void ZoomableImageView::mousePressEvent(QMouseEvent* event)
{
    _dragFrom = event->position();
    event->accept();
}

void ZoomableImageView::mouseMoveEvent(QMouseEvent* event)
{
    // Mouse tracking is off, so moves arrive only with a button held; only the left button pans.
    if (!(event->buttons() & Qt::LeftButton))
        return;
    _offset += event->position() - _dragFrom;
    _dragFrom = event->position();
    clampOffset();
    update();
}

void ZoomableImageView::mouseDoubleClickEvent(QMouseEvent*)
{
    _zoom = 1.0;
    _offset = {};
    update();
}

} // namespace nelvik::app
