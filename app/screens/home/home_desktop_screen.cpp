/*
 * Builds the home screen's widgets once and then, on every change from HomeDesktopScreenState and
 * on each theme change, works out in rebuild() which pages and panes to show. Three stacks nest:
 * top pages for loading, not found and the panes; a left stack switching between the chat list and
 * the side pane; and a right stack switching between the chat area and the settings or profile
 * screens. The side screens and the conversation are created when shown and deleted when left.
 * Input reaches the state through event filters on the header and the list viewport, and through
 * the popup menu coroutine.
 */
#include "screens/home/home_desktop_screen.h"

#include "screens/auth/account_icons.h"
#include "screens/home/chat_list_model.h"
#include "screens/home/chat_pane_factory.h"
#include "screens/home/chat_tile_delegate.h"
#include "screens/home/home_logging.h"

#include "nelvik/core/guard.h"
#include "nelvik/core/startup_report.h"
#include "screens/profile/profile_screen.h"
#include "screens/settings/settings_screen.h"
#include "toolkit/popup_menu.h"
#include "toolkit/theme_styles.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace nelvik::app {

using Glyph = AccountIcons::Glyph;

namespace {

// These indexes follow the order in which build() adds pages to _pages, so changing one means
// changing the other.
enum Page { LoadingPage = 0, NotFoundPage = 1, PanesPage = 2 };

// Plain text keeps user names and other strings from being read as rich text markup.
QLabel* label(const QString& text, int pixelSize, bool bold, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    QFont font = l->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    l->setFont(font);
    return l;
}

} // namespace

HomeDesktopScreen::HomeDesktopScreen(QWidget* parent, FirstLoad firstLoad)
    : HomeDesktopScreen(HomeDesktopScreenState::Sources{}, parent, firstLoad)
{
}

HomeDesktopScreen::HomeDesktopScreen(HomeDesktopScreenState::Sources sources, QWidget* parent, FirstLoad firstLoad)
    : QWidget(parent), _state(new HomeDesktopScreenState(std::move(sources), this))
{
    setObjectName(QStringLiteral("HomeDesktopScreen"));
    build();
    // Every state signal leads to a full rebuild. The connections are made before the first
    // rebuild so no change is missed.
    connect(_state, &HomeDesktopScreenState::changed, this, &HomeDesktopScreen::rebuild);
    connect(_state, &HomeDesktopScreenState::selectionChanged, this, &HomeDesktopScreen::rebuild);
    // The header's avatar and the list paint with the theme's colours.
    connect(&ThemeStyles::instance(), &ThemeStyles::changed, this, &HomeDesktopScreen::rebuild);
    rebuild();
    if (firstLoad == FirstLoad::Now)
        startLoading();
}

void HomeDesktopScreen::startLoading()
{
    // exchange returns the previous flag, so only the first call proceeds. The constructor's Now
    // path and later calls share this guard.
    if (std::exchange(_loadStarted, true))
        return;
    // The task runs detached. The state reports progress and results through the signals connected
    // in the constructor.
    _state->loadData().detach();
}

void HomeDesktopScreen::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _pages = new QStackedWidget(this);
    outer->addWidget(_pages);

    // While loading: a progress indicator in the middle, nothing else.
    auto* loading = new QWidget(_pages);
    auto* loadingLayout = new QVBoxLayout(loading);
    auto* progress = new QProgressBar(loading);
    progress->setObjectName(QStringLiteral("loadingIndicator"));
    // A range of 0 to 0 turns the bar into a busy indicator with no value.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(160, 4);
    loadingLayout->addWidget(progress, 0, Qt::AlignCenter);
    _pages->addWidget(loading);

    auto* notFound = label(QStringLiteral("Пользователь не найден"), 16, false, _pages);
    notFound->setObjectName(QStringLiteral("userNotFound"));
    notFound->setAlignment(Qt::AlignCenter);
    ThemeStyles::setStyleSheet(notFound, QStringLiteral("color: {onBackground};"));
    _pages->addWidget(notFound);

    auto* panes = new QWidget(_pages);
    auto* row = new QHBoxLayout(panes);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _leftPanes = new QStackedWidget(panes);
    _leftPanes->setFixedWidth(kLeftPaneWidth);
    _leftPanes->addWidget(buildChatsPane());
    // The side pane sits at left index 1. Its title label is kept in _sideTitle so rebuild can
    // show the settings or profile title.
    _leftPanes->addWidget(buildSidePane(QString(), &_sideTitle));
    row->addWidget(_leftPanes);
    auto* divider = new QFrame(panes);
    divider->setFixedWidth(1);
    ThemeStyles::setStyleSheet(divider, QStringLiteral("background: {divider};"));
    row->addWidget(divider);

    _rightPanes = new QStackedWidget(panes);
    // Index 0 of the chat area is the empty state. Conversations are added and removed by
    // rebuildChatPane.
    _chatArea = new QStackedWidget(_rightPanes);
    _chatArea->addWidget(buildEmptyState());
    _rightPanes->addWidget(_chatArea);
    // Stretch factor 1 gives the right side all the width the 320 px left side and the 1 px
    // divider leave.
    row->addWidget(_rightPanes, 1);
    _pages->addWidget(panes);
}

QWidget* HomeDesktopScreen::buildChatsPane()
{
    auto* pane = new QWidget(this);
    pane->setObjectName(QStringLiteral("chatsPane"));
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The header: a tap anywhere opens the profile; the icon at its end opens the settings.
    _header = new QWidget(pane);
    _header->setObjectName(QStringLiteral("homeHeader"));
    _header->setCursor(Qt::PointingHandCursor);
    _header->setFixedHeight(76);
    // Clicks on the header are handled in eventFilter.
    _header->installEventFilter(this);
    auto* headerRow = new QHBoxLayout(_header);
    headerRow->setContentsMargins(16, 12, 10, 12);
    headerRow->setSpacing(12);
    _headerAvatar = new QLabel(_header);
    _headerAvatar->setFixedSize(48, 48);
    headerRow->addWidget(_headerAvatar);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    _headerName = label(QString(), 16, true, _header);
    _headerName->setObjectName(QStringLiteral("headerName"));
    ThemeStyles::setStyleSheet(_headerName, QStringLiteral("color: {onBackground};"));
    _headerTag = label(QString(), 13, false, _header);
    _headerTag->setObjectName(QStringLiteral("headerTag"));
    ThemeStyles::setStyleSheet(_headerTag, QStringLiteral("color: {secondaryText};"));
    names->addStretch();
    names->addWidget(_headerName);
    names->addWidget(_headerTag);
    names->addStretch();
    headerRow->addLayout(names, 1);
    auto* settings = new QPushButton(_header);
    settings->setObjectName(QStringLiteral("settingsButton"));
    settings->setFlat(true);
    settings->setCursor(Qt::PointingHandCursor);
    settings->setFixedSize(40, 40);
    settings->setIconSize(QSize(22, 22));
    // follow sets the icon again on every theme change, so its colour tracks onBackground.
    ThemeStyles::follow(settings, [settings](const AppTheme& t) { settings->setIcon(AccountIcons::icon(Glyph::Settings, t.onBackground)); });
    settings->setToolTip(QStringLiteral("Настройки"));
    settings->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 20px; background: transparent; }"
                                           "QPushButton:hover { background: rgba(127,127,127,40); }"));
    // The button takes its own mouse release, so the header's filter does not also open the
    // profile.
    connect(settings, &QPushButton::clicked, _state, &HomeDesktopScreenState::openSettings);
    headerRow->addWidget(settings);
    column->addWidget(_header);

    // The search box is a fixed placeholder: it takes no input and does nothing.
    auto* searchHolder = new QWidget(pane);
    auto* searchHolderRow = new QHBoxLayout(searchHolder);
    searchHolderRow->setContentsMargins(12, 4, 12, 8);
    auto* search = new QFrame(searchHolder);
    search->setObjectName(QStringLiteral("searchPlaceholder"));
    search->setFixedHeight(40);
    ThemeStyles::setStyleSheet(search, QStringLiteral("QFrame#searchPlaceholder { background: {hover}; border-radius: 20px; }"));
    auto* searchRow = new QHBoxLayout(search);
    searchRow->setContentsMargins(14, 0, 14, 0);
    searchRow->setSpacing(8);
    auto* searchIcon = new QLabel(search);
    searchIcon->setPixmap(AccountIcons::pixmap(Glyph::Search, 18, QColor(0x9E9E9E), devicePixelRatioF()));
    searchRow->addWidget(searchIcon);
    auto* searchText = label(QStringLiteral("Поиск..."), 14, false, search);
    searchText->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
    searchRow->addWidget(searchText, 1);
    searchHolderRow->addWidget(search);
    column->addWidget(searchHolder);

    // The model is parented to the screen; the header's avatar also draws from its avatar cache.
    _model = new ChatListModel(this);
    _list = new QListView(pane);
    _list->setObjectName(QStringLiteral("chatList"));
    _list->setModel(_model);
    _list->setItemDelegate(new ChatTileDelegate(_list));
    _list->setUniformItemSizes(true);
    _list->setFrameShape(QFrame::NoFrame);
    // NoSelection: the highlighted row comes from the model's SelectedRole, which is set from the
    // state.
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Mouse tracking lets the delegate receive State_MouseOver for its hover wash.
    _list->setMouseTracking(true);
    _list->viewport()->setAutoFillBackground(false);
    _list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // Mouse events land on the viewport, not on the view, so the filter goes there.
    _list->viewport()->installEventFilter(this);
    column->addWidget(_list, 1);
    return pane;
}

QWidget* HomeDesktopScreen::buildSidePane(const QString& title, QLabel** titleLabel)
{
    auto* pane = new QWidget(this);
    pane->setObjectName(QStringLiteral("sidePane"));
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* back = new QPushButton(QStringLiteral("Назад к чатам"), pane);
    back->setObjectName(QStringLiteral("backToChats"));
    ThemeStyles::follow(back, [back](const AppTheme& t) { back->setIcon(AccountIcons::icon(Glyph::ArrowBack, t.onBackground)); });
    back->setIconSize(QSize(20, 20));
    back->setFlat(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setFixedHeight(56);
    back->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding-left: 16px; border: none; font-size: 15px; }"
                                       "QPushButton:hover { background: rgba(127,127,127,30); }"));
    connect(back, &QPushButton::clicked, _state, &HomeDesktopScreenState::goBackToChats);
    column->addWidget(back);
    *titleLabel = label(title, 20, true, pane);
    (*titleLabel)->setObjectName(QStringLiteral("sidePaneTitle"));
    ThemeStyles::setStyleSheet(*titleLabel, QStringLiteral("color: {onBackground};"));
    (*titleLabel)->setAlignment(Qt::AlignCenter);
    column->addSpacing(16);
    column->addWidget(*titleLabel);
    column->addStretch(1);
    return pane;
}

QWidget* HomeDesktopScreen::buildEmptyState()
{
    auto* empty = new QWidget(this);
    empty->setObjectName(QStringLiteral("emptyState"));
    auto* column = new QVBoxLayout(empty);
    column->addStretch(1);
    auto* circle = new QLabel(empty);
    circle->setFixedSize(96, 96);
    circle->setAlignment(Qt::AlignCenter);
    ThemeStyles::follow(circle, [circle](const AppTheme& t) {
        circle->setPixmap(AccountIcons::pixmap(Glyph::ChatBubble, 44, t.secondaryText, circle->devicePixelRatioF()));
    });
    ThemeStyles::setStyleSheet(circle, QStringLiteral("QLabel { background: {hover}; border-radius: 48px; }"));
    column->addWidget(circle, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    auto* title = label(QStringLiteral("Выберите чат"), 20, true, empty);
    ThemeStyles::setStyleSheet(title, QStringLiteral("color: {onBackground};"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addSpacing(6);
    auto* text = label(QStringLiteral("Выберите чат из списка слева,\nчтобы начать общение"), 14, false, empty);
    text->setObjectName(QStringLiteral("emptyStateText"));
    text->setAlignment(Qt::AlignCenter);
    ThemeStyles::setStyleSheet(text, QStringLiteral("color: {secondaryText};"));
    column->addWidget(text);
    column->addStretch(1);
    return empty;
}

void HomeDesktopScreen::refreshHeader()
{
    const std::optional<User>& user = _state->currentUser();
    const QString name = user ? user->name : QString();
    // The header shows a fixed fallback text when the user has no name.
    _headerName->setText(name.isEmpty() ? QStringLiteral("Пользователь") : name);
    // The "@" prefix is shown even without a user, which leaves just "@".
    _headerTag->setText(QStringLiteral("@") + (user ? user->username : QString()));

    // The backing pixmap is scaled for the screen. At ratio 2 it is 96×96 while still drawn as
    // 48×48 logical pixels.
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap(QSize(48, 48) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    const QString url = user ? user->avatarUrl.value_or(QString()) : QString();
    ChatTileDelegate::paintAvatar(&painter, QRect(0, 0, 48, 48), name, _model->avatar(url),
                                  ThemeStyles::current().primary);
    painter.end();
    _headerAvatar->setPixmap(pixmap);
}

void HomeDesktopScreen::rebuild()
{
    // While loading, only the page switches; the panes keep whatever they showed.
    if (_state->isLoading()) {
        _pages->setCurrentIndex(LoadingPage);
        return;
    }
    if (!_state->currentUser()) {
        _pages->setCurrentIndex(NotFoundPage);
        // With no user, rebuildChatPane still runs so any existing conversation is torn down.
        rebuildChatPane();
        return;
    }
    _pages->setCurrentIndex(PanesPage);
    refreshHeader();
    const std::optional<Chat>& selected = _state->selectedChat();
    // The model is reset on every rebuild with the state's chats and selected id.
    _model->setChats(_state->chats(), selected ? selected->id : QString());
    // Side screens must exist in the right stack before setCurrentWidget below picks them.
    rebuildSidePanes();
    // Settings is checked first, so it wins if both panes are flagged.
    if (_state->settingsPaneShown()) {
        _sideTitle->setText(QStringLiteral("Настройки"));
        _leftPanes->setCurrentIndex(1);
        _rightPanes->setCurrentWidget(_settingsScreen);
    } else if (_state->profilePaneShown()) {
        _sideTitle->setText(QStringLiteral("Профиль"));
        _leftPanes->setCurrentIndex(1);
        _rightPanes->setCurrentWidget(_profileScreen);
    } else {
        _leftPanes->setCurrentIndex(0);
        _rightPanes->setCurrentWidget(_chatArea);
    }
    // Runs after the pane switches, because it reads the same flags to decide whether a
    // conversation may exist.
    rebuildChatPane();
}

void HomeDesktopScreen::rebuildSidePanes()
{
    // Each opening builds the pane anew and leaving it disposes of it: nothing is cached, and
    // a result that arrives after the pane was left finds no screen to change.
    auto sync = [this](QPointer<QWidget>& pane, bool wanted, auto make) {
        if (wanted && !pane) {
            pane = make();
            _rightPanes->addWidget(pane);
        } else if (!wanted && pane) {
            _rightPanes->removeWidget(pane);
            // Deletion is deferred to the event loop, but the QPointer is cleared now so
            // settingsPane() and profilePane() report null at once.
            pane->deleteLater();
            pane = nullptr;
        }
    };
    sync(_settingsScreen, _state->settingsPaneShown(), [this] { return new SettingsScreen(_rightPanes); });
    sync(_profileScreen, _state->profilePaneShown(), [this] { return new ProfileScreen(_rightPanes); });
}

void HomeDesktopScreen::rebuildChatPane()
{
    // The conversation lives only while the two panes are shown; each new key builds it anew.
    const bool wanted = !_state->isLoading() && _state->currentUser() && _state->selectedChat() &&
                        !_state->settingsPaneShown() && !_state->profilePaneShown();
    // The same key with a built pane keeps it. Any key change rebuilds the pane, even for the same
    // chat.
    if (wanted && _chatPane && _builtKey == _state->chatKey())
        return;
    if (_chatPane) {
        _chatArea->removeWidget(_chatPane);
        _chatPane->deleteLater();
        _chatPane = nullptr;
        // 0 marks that no pane is built.
        _builtKey = 0;
    }
    if (!wanted) {
        // Falls back to the empty state at index 0.
        _chatArea->setCurrentIndex(0);
        return;
    }
    // wanted ensures both optionals hold values here.
    _chatPane = ChatPaneFactory::create(*_state->selectedChat(), *_state->currentUser(), _chatArea);
    _builtKey = _state->chatKey();
    _chatArea->addWidget(_chatPane);
    _chatArea->setCurrentWidget(_chatPane);
}

QPoint HomeDesktopScreen::moreMenuAnchor(const QModelIndex& index) const
{
    // Under the button, its left edges aligned, as a menu button's menu opens.
    const QRect button = ChatTileDelegate::moreButtonRect(_list->visualRect(index));
    // QRect::bottom is inclusive, so +1 places the point just below the button. visualRect is in
    // viewport coordinates, so the viewport maps it to global coordinates.
    return _list->viewport()->mapToGlobal(QPoint(button.left(), button.bottom() + 1));
}

bool HomeDesktopScreen::eventFilter(QObject* watched, QEvent* event)
{
    // For the restart benchmark: the list counts as drawn once a paint with chats in it has
    // gone out to the window (the turn of the loop after the paint).
    if (_list && watched == _list->viewport() && event->type() == QEvent::Paint && startupReportsOn()
        && _model->rowCount() > 0 && window()->isVisible())
        QTimer::singleShot(0, this, [] { reportStartupMoment("chat-list-drawn"); });
    if (watched == _header && event->type() == QEvent::MouseButtonRelease) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            _state->openProfile();
        // Returning false lets the header still receive its own release.
        return false;
    }
    if (_list && watched == _list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint position = mouse->position().toPoint();
        const QModelIndex index = _list->indexAt(position);
        const Chat* chat = _model->chatAt(index.row());
        // A click on empty space below the rows falls through to the view.
        if (!index.isValid() || !chat)
            return false;
        // The chat is copied because a rebuild resets the model's list, which would leave the
        // pointer into it dangling while the menu coroutine waits.
        const Chat picked = *chat;
        if (mouse->button() == Qt::RightButton) {
            showChatContextMenu(_list->viewport()->mapToGlobal(position), picked).detach();
            // The release is consumed so the view does no handling of its own.
            return true;
        }
        if (mouse->button() == Qt::LeftButton) {
            // The hit test uses the delegate's own geometry, so it matches what was painted.
            if (ChatTileDelegate::moreButtonRect(_list->visualRect(index)).contains(position))
                showChatContextMenu(moreMenuAnchor(index), picked).detach();
            else
                _state->onChatSelected(picked);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

Task<void> HomeDesktopScreen::showChatContextMenu(QPoint globalPos, Chat chat)
{
    // It is tested after the await together with the choice; when it is false, nothing on the
    // screen is touched.
    Guard guard(this);
    const QColor ink = ThemeStyles::current().onBackground;
    const QColor red(0xE5, 0x39, 0x35);
    QList<PopupMenuItem> items{
        {QStringLiteral("open"), QStringLiteral("Открыть чат"), AccountIcons::icon(Glyph::ChatBubble, ink), ink, ink},
        {QStringLiteral("read"), QStringLiteral("Отметить прочитанным"), AccountIcons::icon(Glyph::MarkRead, ink), ink,
         ink},
        {QStringLiteral("delete"), QStringLiteral("Удалить чат"), AccountIcons::icon(Glyph::Delete, red), red, red,
         /*dividerBefore=*/true},
    };
    PopupMenuStyle style;
    style.minWidth = 260;
    // The choice is empty when the menu is dismissed without a pick.
    const std::optional<QString> choice = co_await PopupMenu::show(this, globalPos, items, style);
    if (!guard || !choice)
        co_return;
    // Choices are matched against the ids given as each item's first field.
    if (*choice == QLatin1String("open"))
        _state->onChatSelected(chat);
    else if (*choice == QLatin1String("read"))
        _state->markChatRead(chat);
    else if (*choice == QLatin1String("delete"))
        _state->removeChat(chat);
}

} // namespace nelvik::app
