#pragma once
// The emoji and sticker panel under the input bar: the "Эмоджи" and "Стикеры" tabs with a close
// button, and both pages, built once (the emoji grid when the panel first opens) so that each
// keeps its content and scroll position.

#include <QWidget>

class QPushButton;
class QStackedWidget;

namespace nelvik::app {

class Composer;
class StickerPage;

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
    StickerPage* _stickerPage;
    QWidget* _emojiPage = nullptr;
    int _shownTab = -1;
};

} // namespace nelvik::app
