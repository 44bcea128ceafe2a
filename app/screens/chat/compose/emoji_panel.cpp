/*
 * Builds the emoji and sticker panel: a header with two tabs and a close button, and a stacked
 * page area under it. The tabs and the close button only tell the Composer what to do, and the
 * panel redraws itself from Composer::changed through refresh(). On the first opening, refresh()
 * builds the emoji grid and puts it in front of the sticker page. After that it shows or hides the
 * panel, takes the focus, picks the page and restyles the tabs only when the selected tab changes.
 */
#include "screens/chat/compose/emoji_panel.h"

#include "main/app_context.h"
#include "nelvik/plugins/emoji_data.h"
#include "screens/chat/chat_palette.h"
#include "screens/chat/compose/composer.h"
#include "screens/chat/compose/sticker_page.h"
#include "toolkit/theme_styles.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace nelvik::app {

namespace {

// Both tab states share the same radius, padding and font size and differ only in fill, text
// colour and weight.
QString tabStyle(bool selected)
{
    return selected ? QStringLiteral("QPushButton { background: #1A73E8; color: white; font-size: 14px; font-weight: 600;"
                                     " border-radius: 16px; padding: 6px 14px; border: none; }")
                    : QStringLiteral("QPushButton { background: transparent; color: #9E9E9E; font-size: 14px; font-weight: 400;"
                                     " border-radius: 16px; padding: 6px 14px; border: none; }");
}

} // namespace

EmojiPanel::EmojiPanel(Composer* composer, QWidget* parent) : QWidget(parent), _composer(composer)
{
    setObjectName(QStringLiteral("emojiPanel"));
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedHeight(280);
    ThemeStyles::setStyleSheet(this, QStringLiteral("#emojiPanel { background: {bar}; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(8, 6, 8, 6);
    _emojiTab = new QPushButton(QStringLiteral("Эмоджи"), this);
    _emojiTab->setObjectName(QStringLiteral("emojiTab"));
    _stickerTab = new QPushButton(QStringLiteral("Стикеры"), this);
    _stickerTab->setObjectName(QStringLiteral("stickerTab"));
    for (QPushButton* tab : {_emojiTab, _stickerTab})
        tab->setCursor(Qt::PointingHandCursor);
    // The tabs do not switch pages themselves: they set the composer's selected tab, and its
    // changed signal comes back here through refresh().
    connect(_emojiTab, &QPushButton::clicked, _composer, [this] { _composer->selectPanelTab(0); });
    connect(_stickerTab, &QPushButton::clicked, _composer, [this] { _composer->selectPanelTab(1); });
    header->addWidget(_emojiTab);
    header->addWidget(_stickerTab);
    header->addStretch(1);
    auto* close = chat_palette::toolButton(this, BubbleIcons::Shape::Close, chat_palette::kGrey, "emojiPanelClose", 18);
    // Closing also goes through the composer, whose state change then hides the panel in
    // refresh().
    connect(close, &QToolButton::clicked, _composer, &Composer::closeEmojiPanel);
    header->addWidget(close);
    column->addLayout(header);
    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    ThemeStyles::setStyleSheet(divider, QStringLiteral("background: {hover};"));
    column->addWidget(divider);

    _pages = new QStackedWidget(this);
    // The sticker page is built at once from the composer's stickers; only the emoji page waits
    // until the panel first opens.
    _stickerPage = new StickerPage(_composer->stickers(), _pages);
    connect(_stickerPage, &StickerPage::picked, _composer, &Composer::_onStickerSelected);
    _pages->addWidget(_stickerPage);
    column->addWidget(_pages, 1);
    // The panel starts hidden, and refresh() below decides from the composer's state. It runs
    // after the changed connection, so later changes reach it too.
    setVisible(false);
    setFocusPolicy(Qt::ClickFocus);
    connect(_composer, &Composer::changed, this, &EmojiPanel::refresh);
    refresh();
}

QWidget* EmojiPanel::buildEmojiPage()
{
    // Parented to the stack, so the page lives as long as the stack that later holds it.
    auto* scroll = new QScrollArea(_pages);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* grid = new QWidget(scroll);
    grid->setObjectName(QStringLiteral("emojiGrid"));
    ThemeStyles::setStyleSheet(grid, QStringLiteral("#emojiGrid { background: {bar}; }"));
    auto* cells = new QGridLayout(grid);
    cells->setSpacing(2);
    auto* emojiData = AppContext::service<plugins::EmojiData>();
    // Without the EmojiData service a default font is used. The pixel size is set again afterwards
    // so that both paths give 26 px glyphs.
    QFont font = emojiData ? emojiData->emojiFont(26) : QFont();
    font.setPixelSize(26);
    const QStringList& emojis = _composer->emojis();
    for (int i = 0; i < emojis.size(); ++i) {
        auto* cell = new QPushButton(emojis.at(i), grid);
        cell->setObjectName(QStringLiteral("emojiCell"));
        cell->setFont(font);
        cell->setFlat(true);
        cell->setMinimumSize(40, 40);
        cell->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        ThemeStyles::setStyleSheet(cell, QStringLiteral("QPushButton { border: none; background: transparent; }"
                                           "QPushButton:hover { background: {hover}; border-radius: 8px; }"));
        // A copy per cell, captured by value, so each button sends its own emoji.
        const QString emoji = emojis.at(i);
        connect(cell, &QPushButton::clicked, _composer, [this, emoji] { _composer->_onEmojiSelected(emoji); });
        // Eight columns: index i goes to row i / 8 and column i % 8, so the 19th emoji (i = 18)
        // lands in row 2, column 2.
        cells->addWidget(cell, i / 8, i % 8);
    }
    scroll->setWidget(grid);
    return scroll;
}

void EmojiPanel::refresh()
{
    const bool shown = _composer->showEmojiPicker();
    // The grid of a hundred-odd styled buttons is built when the panel first opens, not with
    // every conversation (most are never opened with it); then it stays, scroll position and all.
    if (shown && !_emojiPage) {
        _emojiPage = buildEmojiPage();
        // Inserted at index 0, ahead of the sticker page, which was alone in the stack until now.
        _pages->insertWidget(0, _emojiPage);
    }
    // Read before setVisible, which would otherwise make isVisible already true.
    const bool opening = shown && !isVisible();
    setVisible(shown);
    // The compose field gives up the keyboard to the open panel, so that Escape reaches the
    // conversation and closes it, as a click outside would.
    if (opening && !isAncestorOf(QApplication::focusWidget()))
        setFocus(Qt::OtherFocusReason);
    const int tab = _composer->selectedPanelTab();
    // Tab 1 is the sticker page and any other value the emoji page. While the emoji page is not
    // built yet, page is null and the stack keeps its current widget.
    QWidget* page = tab == 1 ? static_cast<QWidget*>(_stickerPage) : _emojiPage;
    if (page)
        _pages->setCurrentWidget(page);
    // _shownTab starts at -1, so the first refresh always styles both tabs.
    if (tab == _shownTab)
        return;
    _shownTab = tab;
    _emojiTab->setStyleSheet(tabStyle(tab == 0));
    _stickerTab->setStyleSheet(tabStyle(tab == 1));
}

} // namespace nelvik::app
