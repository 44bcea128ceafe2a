#pragma once
// The sticker grid: four square cells a row, in the order found, and one more cell with a
// spinner at the end while a page loads. Cells already shown stay as they are when a page is
// appended, so their pictures do not load again.

#include <QList>
#include <QStringList>
#include <QWidget>

namespace nelvik::app {

class ListSpinner;
class StickerCell;

class StickerGrid : public QWidget {
    Q_OBJECT
public:
    explicit StickerGrid(QWidget* parent = nullptr);

    void setStickers(const QStringList& urls, bool loading);
    const QList<StickerCell*>& cells() const { return _cells; }
    bool showsSpinner() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    static constexpr int kColumns = 4;
    static constexpr int kGap = 6;
    static constexpr int kMargin = 8;

signals:
    void picked(const QString& url);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int cellSize(int width) const;
    void place();

    QList<StickerCell*> _cells;
    ListSpinner* _spinner;
    bool _loading = false;
};

} // namespace nelvik::app
