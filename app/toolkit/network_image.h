#pragma once
// A picture from the network: a loading state (a grey ground with a spinner), an error
// placeholder, then the image scaled to the widget (animated GIF and WebP play).

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <memory>

class QBuffer;
class QMovie;

namespace nelvik::app {

struct LoadedImage;

class NetworkImage : public QWidget {
    Q_OBJECT
public:
    enum class State { Empty, Loading, Ready, Error };
    Q_ENUM(State)

    explicit NetworkImage(QWidget* parent = nullptr);
    explicit NetworkImage(const QUrl& url, QWidget* parent = nullptr);
    ~NetworkImage() override;

    void setUrl(const QUrl& url);
    QUrl url() const { return _url; }
    State state() const { return _state; }
    QString errorText() const { return _error; }
    // The frame shown now (null before the image is ready).
    QImage currentFrame() const;
    bool isAnimated() const;

    // Cover crops to fill (the default); contain fits the whole picture.
    void setCover(bool cover) { _cover = cover; update(); }
    void setCornerRadius(int radius) { _radius = radius; update(); }
    void setPlaceholderColor(const QColor& color) { _placeholder = color; update(); }

    QSize sizeHint() const override;

signals:
    void stateChanged(nelvik::app::NetworkImage::State state);

protected:
    void paintEvent(QPaintEvent* event) override;
    // An animation plays only while the picture is shown.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void start();
    void setState(State state);
    void show(std::shared_ptr<const LoadedImage> image);
    void startMovie();
    void load(std::uint64_t generation);

    QUrl _url;
    State _state = State::Empty;
    QString _error;
    std::shared_ptr<const LoadedImage> _image;
    QBuffer* _buffer = nullptr;
    QMovie* _movie = nullptr;
    bool _cover = true;
    int _radius = 0;
    QColor _placeholder = QColor(0xFF2A2A2A);
    int _spin = 0;
    std::uint64_t _generation = 0;
};

} // namespace nelvik::app
