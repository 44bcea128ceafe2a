/*
 * Draws a fixed-size round avatar: a radial glow across the whole widget, then a diagonal
 * two-colour disc of `_diameter`, then one of three things on top. The top layer is either the
 * child NetworkImage placed over the disc, a person icon, or a bold letter. The child's visibility
 * follows its own state signal. shown() turns that state and the `_onError` policy into what
 * paintEvent draws.
 */
#include "widgets/profile/peer_avatar.h"

#include "toolkit/line_icons.h"
#include "toolkit/network_image.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

namespace nelvik::app {

namespace {
// Margin on each side of the circle for the glow; sizeHint adds it twice, so a diameter of 100
// gives 120 x 120.
constexpr int kGlow = 10;
const QColor kDeepPurple = QColor::fromRgba(0xFF673AB7);
const QColor kPurpleAccent = QColor::fromRgba(0xFFE040FB);
} // namespace

// Cover mode with a corner radius of half the diameter makes the image itself round; it stays
// hidden until a URL or a state arrives.
PeerAvatar::PeerAvatar(int diameter, OnPictureError onError, QWidget* parent)
    : QWidget(parent), _diameter(diameter), _onError(onError), _picture(new NetworkImage(this))
{
    setObjectName(QStringLiteral("peerAvatar"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _picture->setCover(true);
    _picture->setCornerRadius(diameter / 2);
    _picture->setPlaceholderColor(Qt::transparent);
    _picture->hide();
    // Only Ready and Loading keep the image on top; Error and Empty hide it so the painted
    // fallback shows, and the repaint is needed because shown() changes with the state.
    connect(_picture, &NetworkImage::stateChanged, this, [this](NetworkImage::State state) {
        _picture->setVisible(state == NetworkImage::State::Ready || state == NetworkImage::State::Loading);
        update();
    });
}

QSize PeerAvatar::sizeHint() const
{
    return {_diameter + 2 * kGlow, _diameter + 2 * kGlow};
}

QRect PeerAvatar::circle() const
{
    // Centred in whatever size the widget gets: 120 wide with diameter 100 gives a left edge of
    // 10.
    return {(width() - _diameter) / 2, (height() - _diameter) / 2, _diameter, _diameter};
}

void PeerAvatar::setPicture(const QString& url)
{
    // An empty string becomes a null QUrl; a non-empty one is shown at once, and the state signal
    // hides it again if loading fails.
    _picture->setUrl(url.isEmpty() ? QUrl() : QUrl(url));
    _picture->setVisible(!url.isEmpty());
    update();
}

void PeerAvatar::setLetter(const QString& letter)
{
    _letter = letter;
    update();
}

// Empty falls through to the letter; only Error consults the error policy.
PeerAvatar::Shown PeerAvatar::shown() const
{
    switch (_picture->state()) {
    case NetworkImage::State::Ready: return Shown::Picture;
    case NetworkImage::State::Loading: return Shown::Loading;
    case NetworkImage::State::Error:
        return _onError == OnPictureError::PersonIcon ? Shown::PersonIcon : Shown::Letter;
    case NetworkImage::State::Empty: break;
    }
    return Shown::Letter;
}

void PeerAvatar::resizeEvent(QResizeEvent*)
{
    // The image is not in a layout, so it is moved onto the circle by hand on every resize.
    _picture->setGeometry(circle());
}

void PeerAvatar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF c = circle();
    // Radius reaches the widget's edge (50 + 10 for diameter 100); colour holds to 75 % of it and
    // fades to transparent, and the ellipse over rect() fills the glow margin.
    QRadialGradient glow(c.center(), _diameter / 2.0 + kGlow);
    glow.setColorAt(0.75, QColor(156, 39, 176, 90));
    glow.setColorAt(1.0, QColor(156, 39, 176, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(rect());
    QLinearGradient ground(c.topLeft(), c.bottomRight());
    ground.setColorAt(0, kDeepPurple);
    ground.setColorAt(1, kPurpleAccent);
    p.setBrush(ground);
    p.drawEllipse(c);
    switch (shown()) {
    case Shown::Picture:
    // The image child covers the disc in both states, so nothing more is painted.
    case Shown::Loading:
        return;
    case Shown::PersonIcon: {
        // Icon is half the diameter and centred: diameter 100 gives a 50 px square starting 25 px
        // left of and above the centre.
        const int side = _diameter / 2;
        p.setOpacity(0.7);
        p.drawPixmap(QRect(int(c.center().x()) - side / 2, int(c.center().y()) - side / 2, side, side),
                     LineIcons::pixmap(LineIcons::Glyph::Person, side, Qt::white, devicePixelRatioF()));
        return;
    }
    case Shown::Letter: break;
    }
    QFont font = p.font();
    // Letter height is 42 % of the diameter, in integer maths: 100 gives 42 px.
    font.setPixelSize(_diameter * 42 / 100);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(c, Qt::AlignCenter, _letter);
}

} // namespace nelvik::app
