/*
 * Paints the profile avatar itself, using a hidden NetworkImage only to load the picture and
 * repainting whenever its state changes. A BusyCover child sits exactly over the circle and is
 * shown while busy. An AnimationController drives the cover's arc and is restarted from 0 each
 * time it completes, so the spinner loops until setBusy(false) stops it. Clicks pass through the
 * cover to this widget, which emits clicked() on a left-button release inside it.
 */
#include "screens/profile/profile_avatar.h"

#include "toolkit/animation_controller.h"
#include "toolkit/line_icons.h"
#include "toolkit/network_image.h"
#include "toolkit/theme_styles.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace nelvik::app {

namespace {

// The dark disc with a turning arc shown over the avatar while it changes.
class BusyCover : public QWidget {
public:
    BusyCover(AnimationController* spin, QWidget* parent) : QWidget(parent), _spin(spin)
    {
        setObjectName(QStringLiteral("avatarBusy"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Black at alpha 138 of 255, about 54 % opaque.
        p.setBrush(QColor(0, 0, 0, 138));
        p.drawEllipse(rect());
        // A 24 px square at the centre holds the arc.
        const QRectF arc(rect().center().x() - 12, rect().center().y() - 12, 24, 24);
        p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
        // Angles are in sixteenths of a degree. The start turns clockwise by value times a full
        // turn while the span stays at 270 degrees; for example, value 0.25 starts the arc at -90
        // degrees.
        p.drawArc(arc, int(-_spin->value() * 360 * 16), 270 * 16);
    }

private:
    AnimationController* _spin;
};

} // namespace

ProfileAvatar::ProfileAvatar(QWidget* parent)
    : QWidget(parent), _picture(new NetworkImage(this)), _spin(new AnimationController(1000, this))
{
    setObjectName(QStringLiteral("profileAvatar"));
    setCursor(Qt::PointingHandCursor);
    // Fixed at the hint, 136 px square: the 120 px circle plus room for the ring and the glow.
    setFixedSize(sizeHint());
    // Loaded by the image widget, painted here so the ring and the badge stay above it.
    _picture->hide();
    connect(_picture, &NetworkImage::stateChanged, this, qOverload<>(&QWidget::update));
    _busyCover = new BusyCover(_spin, this);
    _busyCover->hide();
    connect(_spin, &AnimationController::valueChanged, _busyCover, qOverload<>(&QWidget::update));
    connect(_spin, &AnimationController::completed, this, [this] {
        _spin->setValue(0.0);
        if (_busy)
            _spin->forward();
    });
    ThemeStyles::follow(this, [this](const AppTheme&) { update(); });
}

QRect ProfileAvatar::circle() const
{
    // Centred in the widget; at the fixed 136 px size the circle starts at 8, 8.
    return QRect((width() - kSize) / 2, (height() - kSize) / 2, kSize, kSize);
}

void ProfileAvatar::resizeEvent(QResizeEvent*)
{
    _busyCover->setGeometry(circle());
}

void ProfileAvatar::setPicture(const QString& url)
{
    _picture->setUrl(url.isEmpty() ? QUrl() : QUrl(url));
    update();
}

void ProfileAvatar::setLetter(const QString& letter)
{
    _letter = letter;
    update();
}

void ProfileAvatar::setRoleColor(const QColor& color)
{
    _role = color;
    update();
}

void ProfileAvatar::setBusy(bool busy)
{
    if (_busy == busy)
        return;
    _busy = busy;
    _busyCover->setVisible(busy);
    // Raised so the cover is drawn above the other children.
    _busyCover->raise();
    if (busy)
        _spin->forward();
    else
        _spin->stop();
}

void ProfileAvatar::paintEvent(QPaintEvent*)
{
    const AppTheme& theme = ThemeStyles::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF inner = circle();
    const QRectF ring = inner.adjusted(-5, -5, 5, 5);

    // The glow, then the ring from the role colour to its faint self.
    QColor glow = _role;
    // Three discs at 6, 4 and 2 px beyond the ring, each at alpha 0.1; where they overlap the
    // alpha adds up, so the glow fades outward.
    for (int i = 3; i > 0; --i) {
        glow.setAlphaF(0.1);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(ring.adjusted(-i * 2, -i * 2, i * 2, i * 2));
    }
    QLinearGradient gradient(ring.topLeft(), ring.bottomRight());
    QColor faint = _role;
    faint.setAlphaF(0.3);
    gradient.setColorAt(0, _role);
    gradient.setColorAt(1, faint);
    p.setBrush(gradient);
    p.drawEllipse(ring);
    p.setBrush(theme.pageBackground);
    // This page-coloured disc reaches 2 px beyond the circle, leaving a 3 px band of the 5 px ring
    // and a 2 px gap before the picture.
    p.drawEllipse(inner.adjusted(-2, -2, 2, 2));

    const QImage frame = _picture->currentFrame();
    if (!frame.isNull()) {
        QPainterPath clip;
        clip.addEllipse(inner);
        p.save();
        p.setClipPath(clip);
        // Scaled to cover the whole circle; the centred overflow is clipped away.
        const QSize scaled = frame.size().scaled(inner.size().toSize(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(inner.center().x() - scaled.width() / 2.0, inner.center().y() - scaled.height() / 2.0,
                            scaled.width(), scaled.height());
        p.drawImage(target, frame);
        p.restore();
    } else {
        p.setBrush(theme.card);
        p.drawEllipse(inner);
        QFont font = this->font();
        font.setPixelSize(44);
        font.setBold(true);
        p.setFont(font);
        p.setPen(theme.onSurface);
        p.drawText(inner, Qt::AlignCenter, _letter);
    }

    // The pencil badge at the lower right, in the role colour.
    const QRectF badge(inner.right() - 30, inner.bottom() - 30, 34, 34);
    // The page-coloured outline separates the badge from the ring beneath it.
    p.setPen(QPen(theme.pageBackground, 3));
    p.setBrush(_role);
    p.drawEllipse(badge);
    const QPixmap pencil = LineIcons::pixmap(LineIcons::Glyph::Edit, 16, Qt::white, devicePixelRatioF());
    p.drawPixmap(QPointF(badge.center().x() - 8, badge.center().y() - 8), pencil);
}

void ProfileAvatar::mouseReleaseEvent(QMouseEvent* event)
{
    // A press released outside the widget does not count as a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

} // namespace nelvik::app
