/*
 * Fetches a picture by URL into a widget and paints it scaled, or a grey placeholder with a
 * turning arc while loading, or a broken-picture mark on failure. setUrl clears the old picture
 * and bumps a generation counter, then either shows a cached picture at once or calls start, which
 * runs the spinner on the clock and queues load. The load coroutine hands its result to show,
 * which starts a QMovie on a later turn for animated pictures. Each deferred callback compares the
 * generation it captured with _generation, so work for an earlier URL is dropped.
 */
#include "toolkit/network_image.h"

#include "toolkit/image_loader.h"

#include "nelvik/core/clock.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/guard.h"

#include <QBuffer>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>

namespace nelvik::app {

NetworkImage::NetworkImage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("networkImage"));
}

NetworkImage::NetworkImage(const QUrl& url, QWidget* parent) : NetworkImage(parent)
{
    setUrl(url);
}

NetworkImage::~NetworkImage() = default;

void NetworkImage::setUrl(const QUrl& url)
{
    // The same URL in any state but Empty returns at once, so setting a URL that failed again does
    // not retry it.
    if (url == _url && _state != State::Empty)
        return;
    _url = url;
    // The movie reads from _buffer, so the movie is deleted before its buffer.
    delete _movie;
    _movie = nullptr;
    delete _buffer;
    _buffer = nullptr;
    _image.reset();
    _error.clear();
    // The new generation makes the previous URL's spinner, queued load, pending result and queued
    // movie start all do nothing.
    ++_generation;
    if (url.isEmpty()) {
        setState(State::Empty);
        return;
    }
    // A cached hit goes straight to Ready, with no Loading state and no spinner.
    if (auto hit = ImageLoader::instance().cached(url)) {
        show(hit);
        return;
    }
    start();
}

void NetworkImage::start()
{
    setState(State::Loading);
    // The spinner turns on the clock seam while the download runs.
    const std::uint64_t generation = _generation;
    // The function lives in a shared_ptr so the lambda can schedule a copy of itself on each tick.
    auto spin = std::make_shared<std::function<void()>>();
    *spin = [this, generation, spin] {
        if (_generation != generation || _state != State::Loading)
            return;
        // 30 degrees every 80 ms: a full turn in 12 ticks, about 960 ms.
        _spin = (_spin + 30) % 360;
        update();
        Clock::instance().singleShot(80, this, *spin);
    };
    Clock::instance().singleShot(80, this, *spin);

    // The request goes out on the next turn of the loop: a grid of many pictures paints its
    // placeholders first.
    QMetaObject::invokeMethod(this, [this, generation] {
        if (generation == _generation)
            load(generation);
    }, Qt::QueuedConnection);
}

void NetworkImage::load(std::uint64_t generation)
{
    // self, url and generation are coroutine parameters, so they are copied into the coroutine
    // frame; a lambda's captures would not outlive the call that starts it.
    [](NetworkImage* self, QUrl url, std::uint64_t generation) -> Task<void> {
        Guard guard(self);
        try {
            auto image = co_await ImageLoader::instance().load(url);
            // After the await, self is used only when guard tests true and the generation still
            // matches.
            if (!guard || self->_generation != generation)
                co_return;
            self->show(image);
        } catch (const std::exception& e) {
            if (!guard || self->_generation != generation)
                co_return;
            // The text is kept for errorText(); the Error state paints the broken-picture mark.
            self->_error = nelvik::errorText(e);
            self->setState(State::Error);
        }
    }(this, _url, generation).detach();
}

void NetworkImage::show(std::shared_ptr<const LoadedImage> image)
{
    _image = std::move(image);
    setState(State::Ready);
    // The first frame shows at once; the player, which decodes as it starts, follows on the
    // next turn of the loop, so a grid of many pictures paints without waiting for them all.
    if (_image->animated)
        QMetaObject::invokeMethod(this, [this, generation = _generation] {
            // The !_movie test keeps a second queued start for the same generation from making a
            // second player.
            if (generation == _generation && _image && !_movie)
                startMovie();
        }, Qt::QueuedConnection);
}

void NetworkImage::startMovie()
{
    // Both objects are children of this; the movie decodes from the loaded bytes in memory, and
    // CacheNone keeps no decoded frames.
    _buffer = new QBuffer(this);
    _buffer->setData(_image->data);
    _buffer->open(QIODevice::ReadOnly);
    _movie = new QMovie(_buffer, _image->format, this);
    _movie->setCacheMode(QMovie::CacheNone);
    connect(_movie, &QMovie::frameChanged, this, [this] { update(); });
    _movie->start();
    // A picture started while hidden pauses at once; showEvent resumes it.
    if (!isVisible())
        _movie->setPaused(true);
}

void NetworkImage::showEvent(QShowEvent*)
{
    // Only a paused movie resumes; one in any other state is left alone.
    if (_movie && _movie->state() == QMovie::Paused)
        _movie->setPaused(false);
}

void NetworkImage::hideEvent(QHideEvent*)
{
    if (_movie)
        _movie->setPaused(true);
}

void NetworkImage::setState(State state)
{
    // Repaints and emits on every call, even when the state is unchanged.
    _state = state;
    update();
    emit stateChanged(state);
}

QImage NetworkImage::currentFrame() const
{
    if (_movie && _movie->isValid())
        return _movie->currentImage();
    return _image ? _image->firstFrame : QImage();
}

bool NetworkImage::isAnimated() const
{
    return _image && _image->animated;
}

QSize NetworkImage::sizeHint() const
{
    // A 1000x500 picture hints 240x120; before any picture, 200x200.
    if (_image)
        return _image->firstFrame.size().scaled(240, 240, Qt::KeepAspectRatio);
    return {200, 200};
}

void NetworkImage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (_radius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), _radius, _radius);
        p.setClipPath(clip);
    }
    const QRect r = rect();
    if (_state == State::Ready) {
        const QImage frame = currentFrame();
        if (!frame.isNull()) {
            // A 400x200 frame in a 100x100 widget: cover gives 200x100 centred, cropping 50 px
            // each side; contain gives 100x50.
            QSize size = frame.size().scaled(r.size(), _cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
            QRect target(QPoint(0, 0), size);
            target.moveCenter(r.center());
            p.drawImage(target, frame);
        }
        return;
    }
    p.fillRect(r, _placeholder);
    // The mark's side is the smallest of width, height and 32: a 20x100 widget gets a 20 px mark.
    const int s = std::min({r.width(), r.height(), 32});
    const QRect mark(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
    if (_state == State::Loading) {
        p.setPen(QPen(QColor(255, 255, 255, 170), 3, Qt::SolidLine, Qt::RoundCap));
        // Angles are in sixteenths of a degree; a start of -_spin turns the arc clockwise as _spin
        // grows, and the 270-degree span leaves a 90-degree gap.
        p.drawArc(mark.adjusted(3, 3, -3, -3), -_spin * 16, 270 * 16);
    } else if (_state == State::Error) {
        // A broken picture: a frame with a slash.
        p.setPen(QPen(QColor(0xFF9E9E9E), 2));
        p.drawRoundedRect(mark.adjusted(2, 2, -2, -2), 4, 4);
        p.drawLine(mark.topLeft() + QPoint(6, 6), mark.bottomRight() - QPoint(6, 6));
    }
}

} // namespace nelvik::app
