#pragma once
// The 20 px badge beside the profile's name: a verified mark in the role's colour, the red
// no-entry mark of a banned user, or for the owner a verified mark in a rainbow that turns
// once a second. Nothing (a zero-sized box) for other roles.

#include "screens/profile/profile_format.h"

#include <QWidget>

namespace nelvik::app {

class AnimationController;

class RoleBadge : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 20;

    explicit RoleBadge(QWidget* parent = nullptr);

    void setRole(const std::optional<QString>& role);
    ProfileFormat::Badge badge() const { return _badge; }
    // The owner badge's clock, 0 to 1 each second while the badge lives.
    AnimationController* clock() const { return _clock; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AnimationController* _clock;
    ProfileFormat::Badge _badge = ProfileFormat::Badge::None;
    QColor _color;
};

} // namespace nelvik::app
