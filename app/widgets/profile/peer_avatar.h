#pragma once
// Another person's round picture in the information dialog and the profile card: a circle
// with a diagonal purple gradient and a soft glow, the picture cut to it when one loads,
// otherwise a letter; a picture that fails shows a person icon or the letter again.

#include <QString>
#include <QWidget>

namespace nelvik::app {

class NetworkImage;

class PeerAvatar : public QWidget {
    Q_OBJECT
public:
    enum class OnPictureError { PersonIcon, Letter };

    // `diameter` of the circle; the glow takes a margin around it.
    explicit PeerAvatar(int diameter, OnPictureError onError, QWidget* parent = nullptr);

    // An empty URL shows the letter.
    void setPicture(const QString& url);
    void setLetter(const QString& letter);
    QString letter() const { return _letter; }
    NetworkImage* picture() const { return _picture; }
    // What is drawn now.
    enum class Shown { Letter, Picture, PersonIcon, Loading };
    Shown shown() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect circle() const;

    const int _diameter;
    const OnPictureError _onError;
    NetworkImage* _picture;
    QString _letter = QStringLiteral("?");
};

} // namespace nelvik::app
