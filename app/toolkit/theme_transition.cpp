#include "toolkit/theme_transition.h"

#include "toolkit/animation_controller.h"
#include "toolkit/theme_styles.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>

namespace nelvik::app {

namespace {
// The old look, fading out above the restyled tree; it takes no input.
class FadingSnapshot : public QWidget {
public:
    FadingSnapshot(QPixmap pixmap, AnimationController* animation, QWidget* parent)
        : QWidget(parent), _pixmap(std::move(pixmap)), _animation(animation)
    {
        setObjectName(QStringLiteral("themeTransition"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setOpacity(1.0 - _animation->value());
        p.drawPixmap(0, 0, _pixmap);
    }

private:
    QPixmap _pixmap;
    AnimationController* _animation;
};
} // namespace

ThemeTransition::ThemeTransition(QWidget* root)
    : QObject(root), _root(root), _animation(new AnimationController(kDurationMs, this))
{
    connect(_animation, &AnimationController::valueChanged, this, [this] {
        if (_fade)
            _fade->update();
    });
    connect(_animation, &AnimationController::completed, this, [this] {
        if (_fade)
            _fade->deleteLater();
        _fade = nullptr;
    });
}

bool ThemeTransition::isAnimating() const
{
    return _animation->isAnimating();
}

void ThemeTransition::apply(const AppTheme& theme)
{
    if (!_root)
        return;
    const bool animate = _applied && _root->isVisible() && !_root->size().isEmpty();
    if (_fade) {
        _fade->deleteLater();
        _fade = nullptr;
    }
    if (animate) {
        auto* fade = new FadingSnapshot(_root->grab(), _animation, _root);
        fade->setGeometry(_root->rect());
        _fade = fade;
    }
    // The style sheet first: restyling restores the palette the root had before any style
    // sheet, which would bring back the first theme's colours over the new palette.
    _root->setStyleSheet(theme.styleSheet());
    const QPalette palette = theme.palette();
    QApplication::setPalette(palette);
    _root->setPalette(palette);
    _root->setAutoFillBackground(true);
    _current = theme;
    _applied = true;
    ThemeStyles::setCurrent(theme);
    if (_fade) {
        _fade->show();
        _fade->raise();
        _animation->setValue(0.0);
        _animation->forward();
    }
}

} // namespace nelvik::app
