#pragma once
// The emoji and sticker panel under the input bar: the "Эмоджи" and "Стикеры" tabs with a close
// button, and both pages, built once so that each keeps its content and scroll position.

#include <QWidget>

class QPushButton;
class QStackedWidget;

namespace nelvik::app {

class Composer;

class EmojiPanel : public QWidget {
    Q_OBJECT
public:
    explicit EmojiPanel(Composer* composer, QWidget* parent = nullptr);

private:
    QWidget* buildEmojiPage();
    void refresh();

    Composer* _composer;
    QPushButton* _emojiTab;
    QPushButton* _stickerTab;
    QStackedWidget* _pages;
    int _shownTab = -1;
};

} // namespace nelvik::app
