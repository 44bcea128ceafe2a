#pragma once
// The "Стикеры" page of the emoji and sticker panel: the search field, then the spinner of a
// first page, the grid, the error view with "Повторить", or nothing (no results). It draws the
// state of a StickerSearch and hands a picked sticker on.

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace nelvik::app {

class StickerGrid;
class StickerSearch;

class StickerPage : public QWidget {
    Q_OBJECT
public:
    enum class View { Spinner, Grid, Error, Empty };

    explicit StickerPage(StickerSearch* search, QWidget* parent = nullptr);

    View view() const;
    QLineEdit* searchField() const { return _field; }
    StickerGrid* grid() const { return _grid; }
    QScrollArea* gridScroll() const { return _scroll; }

signals:
    void picked(const QString& url);

private:
    void refresh();
    void reportScroll();

    StickerSearch* _search;
    QLineEdit* _field;
    QStackedWidget* _views;
    QScrollArea* _scroll;
    StickerGrid* _grid;
    QLabel* _errorText;
};

} // namespace nelvik::app
