#pragma once
// The received gifts as chips flowing in rows (8 px apart), newest first: the embedded gift's
// emoji ("🎁" without one) and its name. A row without an embedded gift shows the plain 🎁.

#include <QJsonObject>
#include <QList>
#include <QWidget>

namespace nelvik::app {

class GiftChipsView : public QWidget {
    Q_OBJECT
public:
    explicit GiftChipsView(QWidget* parent = nullptr);

    void setGifts(const QList<QJsonObject>& rows);
    // The text of each chip, in order (tests).
    const QStringList& chipTexts() const { return _texts; }

    static QString chipText(const QJsonObject& row);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QRect> layoutChips(int width) const;

    QStringList _texts;
};

} // namespace nelvik::app
