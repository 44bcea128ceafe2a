#pragma once
// The profile's avatar: the picture (or the name's letter) in a ring of the role colour with
// a soft glow, the pencil badge at its lower right, and while an avatar change runs a dark
// disc with a spinner over it. A click asks for the avatar sheet.

#include <QColor>
#include <QString>
#include <QWidget>

namespace nelvik::app {

class AnimationController;
class NetworkImage;

class ProfileAvatar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 120;

    explicit ProfileAvatar(QWidget* parent = nullptr);

    void setPicture(const QString& url); // empty: the letter
    void setLetter(const QString& letter);
    void setRoleColor(const QColor& color);
    void setBusy(bool busy);
    bool isBusy() const { return _busy; }
    NetworkImage* picture() const { return _picture; }

    QSize sizeHint() const override { return {kSize + 16, kSize + 16}; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect circle() const;

    NetworkImage* _picture;
    QWidget* _busyCover;
    AnimationController* _spin;
    QString _letter = QStringLiteral("?");
    QColor _role = QColor(0xFF9E9E9E);
    bool _busy = false;
};

} // namespace nelvik::app
