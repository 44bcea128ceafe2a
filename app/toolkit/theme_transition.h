#pragma once
// Applies an application theme to the root widget with an animated change: the old look is
// captured and fades out over 200 ms above the new one, so the widget tree is re-styled once.

#include "toolkit/app_theme.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace nelvik::app {

class AnimationController;

class ThemeTransition : public QObject {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 200;

    explicit ThemeTransition(QWidget* root);

    // Sets palette and style sheet on the root (and the application's palette); animated when
    // the root is shown and a theme was applied before.
    void apply(const AppTheme& theme);
    const AppTheme& current() const { return _current; }
    bool hasTheme() const { return _applied; }
    bool isAnimating() const;

private:
    QPointer<QWidget> _root;
    QPointer<QWidget> _fade; // the captured old look
    AnimationController* _animation;
    AppTheme _current;
    bool _applied = false;
};

} // namespace nelvik::app
