#pragma once
// What an empty conversation shows: a badge, "Нет сообщений", an invitation to write, and the
// default GIF as a tappable offer to send it.

#include <QRect>
#include <QString>
#include <QWidget>

namespace nelvik::app {

class EmptyChatView : public QWidget {
    Q_OBJECT
public:
    explicit EmptyChatView(QWidget* parent = nullptr);
    // The rectangle of the tappable offer (the GIF and its hint).
    QRect offerRect() const;

signals:
    void gifTapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString _gifUrl;
};

} // namespace nelvik::app
