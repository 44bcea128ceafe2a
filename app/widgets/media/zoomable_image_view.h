#pragma once
// A picture from the network, fitted into the widget, that the wheel zooms (1x to 5x, about
// the pointer) and a drag pans; a double click fits it again. While it loads a white spinner
// shows, and a grey broken-image icon when it cannot be loaded.

#include <QImage>
#include <QPointF>
#include <QUrl>
#include <QWidget>

namespace nelvik::app {

class BusyIndicator;

class ZoomableImageView : public QWidget {
    Q_OBJECT
public:
    enum class State { Loading, Ready, Error };
    Q_ENUM(State)

    explicit ZoomableImageView(QUrl url, QWidget* parent = nullptr);

    State state() const { return _state; }
    QImage image() const { return _image; }
    double zoom() const { return _zoom; }
    void setZoom(double zoom, QPointF anchor);

    static constexpr double kMaxZoom = 5.0;

signals:
    void stateChanged(nelvik::app::ZoomableImageView::State state);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void load();
    void setState(State state);
    QRectF fittedRect() const;
    void clampOffset();

    QUrl _url;
    State _state = State::Loading;
    QImage _image;
    double _zoom = 1.0;
    QPointF _offset; // pan of the zoomed picture, in widget pixels
    QPointF _dragFrom;
    BusyIndicator* _spinner;
};

} // namespace nelvik::app
