/*
 * Builds the sticker page: a search field wired to the StickerSearch, then a stack of four views
 * (spinner, scrolling grid, error with retry, empty) added in the order of the View enum.
 * refresh() runs once at construction and again on every changed() of the search. It picks the
 * view from the stickers, the loading flag and the error, and pushes the URLs into the grid. Every
 * scroll of the grid is reported back to the search, which decides whether to fetch the next page.
 */
#include "screens/chat/compose/sticker_page.h"

#include "screens/chat/chat_palette.h"
#include "screens/chat/compose/sticker_grid.h"
#include "screens/chat/compose/sticker_search.h"
#include "screens/chat/timeline/list_spinner.h"
#include "toolkit/theme_styles.h"
#include "widgets/message_bubble/bubble_icons.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace nelvik::app {

StickerPage::StickerPage(StickerSearch* search, QWidget* parent) : QWidget(parent), _search(search)
{
    setObjectName(QStringLiteral("stickerPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 0);
    column->setSpacing(4);

    _field = new QLineEdit(this);
    _field->setObjectName(QStringLiteral("stickerSearchField"));
    _field->setPlaceholderText(QStringLiteral("Поиск стикеров..."));
    ThemeStyles::setStyleSheet(_field, QStringLiteral("QLineEdit { background: {fieldVariant}; color: {onSurface}; font-size: 14px;"
                                                      " border: none; border-radius: 18px; padding: 7px 8px; }"));
    // The leading action only draws the search icon; nothing is connected to it.
    auto* searchIcon = _field->addAction(BubbleIcons::icon(BubbleIcons::Shape::Search, chat_palette::kGrey, 18),
                                         QLineEdit::LeadingPosition);
    searchIcon->setObjectName(QStringLiteral("stickerSearchIcon"));
    auto* clear = _field->addAction(BubbleIcons::icon(BubbleIcons::Shape::Close, chat_palette::kGrey, 18),
                                    QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("stickerSearchClear"));
    // Hidden until there is text; textChanged keeps it in step, including when the text is cleared
    // from code.
    clear->setVisible(false);
    connect(_field, &QLineEdit::textChanged, clear, [clear](const QString& text) { clear->setVisible(!text.isEmpty()); });
    // textEdited fires only on user edits, so the clear() in the action below does not start a
    // query by itself; the action reports the empty text directly.
    connect(_field, &QLineEdit::textEdited, _search, &StickerSearch::_onStickerSearchChanged);
    connect(clear, &QAction::triggered, _search, [this] {
        _field->clear();
        // Empty text goes through the debounce and ends as the default query.
        _search->_onStickerSearchChanged(QString());
    });
    column->addWidget(_field);

    _views = new QStackedWidget(this);
    auto* spinner = new ListSpinner(_views);
    spinner->setObjectName(QStringLiteral("stickerSpinner"));
    // Views are added in View order (0 spinner, 1 grid, 2 error, 3 empty), because view() and
    // refresh() cast between the stack index and the enum.
    _views->addWidget(spinner);

    _scroll = new QScrollArea(_views);
    _scroll->setObjectName(QStringLiteral("stickerScroll"));
    // With a resizable widget the grid follows the viewport's width, and its height-for-width
    // decides how tall it is.
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    ThemeStyles::setStyleSheet(_scroll->verticalScrollBar(), QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; }"
        "QScrollBar::handle:vertical { background: {divider}; border-radius: 4px; min-height: 30px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    _grid = new StickerGrid(_scroll);
    _grid->setAutoFillBackground(false);
    _scroll->setWidget(_grid);
    _scroll->viewport()->setAutoFillBackground(false);
    connect(_grid, &StickerGrid::picked, this, &StickerPage::picked);
    // Every change of the bar's value is reported; the search applies the distance threshold
    // itself.
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &StickerPage::reportScroll);
    _views->addWidget(_scroll);

    auto* error = new QWidget(_views);
    error->setObjectName(QStringLiteral("stickerErrorView"));
    auto* errorColumn = new QVBoxLayout(error);
    errorColumn->addStretch(1);
    auto* errorIcon = new QLabel(error);
    errorIcon->setPixmap(BubbleIcons::icon(BubbleIcons::Shape::Error, chat_palette::kGrey, 40).pixmap(40, 40));
    errorIcon->setAlignment(Qt::AlignCenter);
    errorColumn->addWidget(errorIcon);
    _errorText = new QLabel(error);
    _errorText->setObjectName(QStringLiteral("stickerErrorText"));
    _errorText->setAlignment(Qt::AlignCenter);
    ThemeStyles::setStyleSheet(_errorText, QStringLiteral("QLabel { color: {secondaryText}; font-size: 14px; }"));
    errorColumn->addWidget(_errorText);
    auto* retry = new QPushButton(QStringLiteral("Повторить"), error);
    retry->setObjectName(QStringLiteral("stickerRetry"));
    retry->setCursor(Qt::PointingHandCursor);
    retry->setStyleSheet(QStringLiteral("QPushButton { background: #1A73E8; color: white; font-size: 14px; border: none;"
                                        " border-radius: 16px; padding: 6px 18px; }"));
    // Retry asks for a first page; the detached task shows its outcome only through changed().
    connect(retry, &QPushButton::clicked, _search, [this] { _search->_loadStickers(true).detach(); });
    errorColumn->addWidget(retry, 0, Qt::AlignHCenter);
    errorColumn->addStretch(1);
    _views->addWidget(error);

    _views->addWidget(new QWidget(_views)); // no results: nothing at all
    column->addWidget(_views, 1);

    connect(_search, &StickerSearch::changed, this, &StickerPage::refresh);
    // Shows the search's current state before any change arrives.
    refresh();
}

StickerPage::View StickerPage::view() const
{
    return View(_views->currentIndex());
}

void StickerPage::refresh()
{
    const StickerSearch& s = *_search;
    View view = View::Empty;
    // Order matters. Loading with no stickers yet shows the spinner. Any stickers show the grid,
    // even while the next page loads or an error is set. Only after that comes the error, and
    // otherwise the empty view.
    if (s.stickers().isEmpty() && s.isLoadingStickers())
        view = View::Spinner;
    else if (!s.stickers().isEmpty())
        view = View::Grid;
    else if (!s.stickerError().isEmpty())
        view = View::Error;
    // The grid is updated whatever view is up, so it holds the current cells when it is shown;
    // while loading, its trailing spinner appears only when cells exist.
    _grid->setStickers(s.stickers(), s.isLoadingStickers());
    _errorText->setText(s.stickerError());
    _views->setCurrentIndex(int(view));
}

void StickerPage::reportScroll()
{
    const QScrollBar* bar = _scroll->verticalScrollBar();
    // onScreen is false while the page is hidden or another view is up, so scroll signals then
    // fetch no pages.
    _search->_onStickerScroll(bar->value(), bar->maximum(), _scroll->isVisible() && view() == View::Grid);
}

} // namespace nelvik::app
