#pragma once
// One cell of the sticker grid: the picture at its URL cropped to fill a rounded square (an
// error mark on a dark square when it does not load); a click picks it.

#include <QAbstractButton>
#include <QString>

namespace nelvik::app {

class NetworkImage;

class StickerCell : public QAbstractButton {
    Q_OBJECT
public:
    StickerCell(QString url, QWidget* parent = nullptr);

    const QString& url() const { return _url; }
    NetworkImage* image() const { return _image; }

signals:
    void picked(const QString& url);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString _url;
    NetworkImage* _image;
};

} // namespace nelvik::app
