/*
 * Builds the group information dialog on top of a ChatInfoState. A stacked widget shows a turning
 * ring while the state loads and switches to the content page once it has loaded. Each time the
 * state emits changed, refresh rebuilds the header and the member list from it. Clicking a member
 * emits memberTapped with that member, and the leave button asks for confirmation before leaving.
 * The dialog closes with true after a successful leave.
 */
#include "widgets/chat_manage/chat_info_widget.h"

#include "nelvik/core/guard.h"
#include "toolkit/confirm_dialog.h"
#include "toolkit/modal_dialog.h"
#include "toolkit/theme_styles.h"
#include "widgets/chat_manage/chat_info_state.h"
#include "widgets/chat_manage/member_row_delegate.h"

#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace nelvik::app {

namespace {

const QColor kGroupPurple = QColor::fromRgba(0xFF9C27B0);

// The purple ring that turns while the group loads.
class LoadingRing : public QWidget {
public:
    explicit LoadingRing(QWidget* parent) : QWidget(parent), _timer(this) { setObjectName(QStringLiteral("chatInfoSpinner")); }

protected:
    void showEvent(QShowEvent*) override
    {
        // The timer starts on each show and stops on hide, so the ring only ticks while its page
        // is visible; at 12 degrees every 33 ms, one turn takes 30 ticks, about a second.
        _timer.start(33, [this] {
            _angle = (_angle + 12) % 360;
            update();
        });
    }
    void hideEvent(QHideEvent*) override { _timer.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(kGroupPurple, 4, Qt::SolidLine, Qt::RoundCap));
        // QPainter arc angles are in sixteenths of a degree, hence the factors; the arc spans 270
        // degrees of a 36 px circle centred in the widget, and its start follows _angle.
        painter.drawArc(QRectF(width() / 2.0 - 18, height() / 2.0 - 18, 36, 36), _angle * 16, 270 * 16);
    }

private:
    RepeatingTimer _timer;
    int _angle = 0;
};

QPixmap groupCircle(const QString& initial)
{
    const int size = 80;
    const qreal ratio = 2.0;
    // The pixmap is twice the logical size with a device pixel ratio of 2, so it draws as 80 by 80
    // logical pixels, matching the fixed avatar label, and stays sharp on high-density screens.
    QPixmap pixmap(int(size * ratio), int(size * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kGroupPurple);
    painter.drawEllipse(QRectF(0, 0, size, size));
    QFont font;
    font.setPixelSize(32);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, initial);
    return pixmap;
}

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    ThemeStyles::setStyleSheet(label, QStringLiteral("color: {secondaryText}; font-size: 13px; font-weight: 600;"));
    return label;
}

} // namespace

ChatInfoWidget::ChatInfoWidget(QString chatId, QString currentUserId, QWidget* parent)
    : QWidget(parent), _state(new ChatInfoState(std::move(chatId), std::move(currentUserId), this))
{
    setObjectName(QStringLiteral("chatInfoWidget"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _pages = new QStackedWidget(this);
    outer->addWidget(_pages);
    // Index 0 is the loading ring and index 1 the content page added below; refresh switches
    // between them by these indices.
    _pages->addWidget(new LoadingRing(_pages));

    auto* content = new QWidget(_pages);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(8);
    _avatar = new QLabel(content);
    _avatar->setObjectName(QStringLiteral("chatInfoAvatar"));
    _avatar->setFixedSize(80, 80);
    column->addWidget(_avatar, 0, Qt::AlignHCenter);
    _name = new QLabel(content);
    _name->setObjectName(QStringLiteral("chatInfoName"));
    _name->setAlignment(Qt::AlignCenter);
    _name->setWordWrap(true);
    ThemeStyles::setStyleSheet(_name, QStringLiteral("color: {onSurface}; font-size: 22px; font-weight: 700;"));
    column->addWidget(_name);
    _description = new QLabel(content);
    _description->setObjectName(QStringLiteral("chatInfoDescription"));
    _description->setAlignment(Qt::AlignCenter);
    _description->setWordWrap(true);
    ThemeStyles::setStyleSheet(_description, QStringLiteral("color: {secondaryText}; font-size: 14px;"));
    column->addWidget(_description);

    _tagBlock = new QWidget(content);
    auto* tagColumn = new QVBoxLayout(_tagBlock);
    tagColumn->setContentsMargins(0, 8, 0, 0);
    tagColumn->setSpacing(6);
    tagColumn->addWidget(heading(QStringLiteral("Тэг группы"), _tagBlock));
    _tag = new QLabel(_tagBlock);
    _tag->setObjectName(QStringLiteral("chatInfoTag"));
    ThemeStyles::setStyleSheet(_tag, QStringLiteral("color: {onSurface}; background: {fieldVariant}; border-radius: 8px;"
                                                    " padding: 10px 12px; font-size: 15px;"));
    tagColumn->addWidget(_tag);
    column->addWidget(_tagBlock);

    auto* membersHeading = heading(QStringLiteral("Участники"), content);
    membersHeading->setContentsMargins(0, 8, 0, 0);
    column->addWidget(membersHeading);
    _members = new QListWidget(content);
    _members->setObjectName(QStringLiteral("memberList"));
    _members->setItemDelegate(new MemberRowDelegate(_members));
    _members->setFrameShape(QFrame::NoFrame);
    _members->setMouseTracking(true);
    _members->setUniformItemSizes(true);
    _members->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _members->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _members->setSelectionMode(QAbstractItemView::NoSelection);
    _members->setMinimumHeight(MemberRowDelegate::kRowHeight);
    ThemeStyles::setStyleSheet(_members, QStringLiteral(
        "QListWidget { background: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
        "QScrollBar::handle:vertical { background: {divider}; border-radius: 3px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    column->addWidget(_members, 1);
    connect(_members, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // The rows are derived again from the state. Because refresh adds items in memberRows
        // order, the item index is the row index, and the range check skips an index the rows no
        // longer have.
        const int row = _members->row(item);
        const QList<ChatInfoState::MemberRow> rows = _state->memberRows();
        if (row >= 0 && row < rows.size())
            emit memberTapped(rows.at(row).asUser());
    });

    _leaveButton = new QPushButton(QStringLiteral("Выйти из группы"), content);
    _leaveButton->setObjectName(QStringLiteral("leaveGroupButton"));
    _leaveButton->setCursor(Qt::PointingHandCursor);
    // This style is set directly rather than through ThemeStyles, so the red leave button looks
    // the same in every theme.
    _leaveButton->setStyleSheet(QStringLiteral("QPushButton { color: white; background: #E53935; border: none;"
                                               " border-radius: 10px; padding: 11px; font-size: 15px; font-weight: 600; }"));
    column->addWidget(_leaveButton);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), content);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setCursor(Qt::PointingHandCursor);
    close->setFlat(true);
    ThemeStyles::setStyleSheet(close, QStringLiteral("QPushButton { color: {secondaryText}; background: transparent; border: none;"
                                                     " padding: 8px; font-size: 14px; }"));
    column->addWidget(close);
    _pages->addWidget(content);

    connect(_leaveButton, &QPushButton::clicked, this, [this] { confirmLeave().detach(); });
    connect(close, &QPushButton::clicked, this, [this] {
        if (auto* dialog = ModalDialog::of(this))
            dialog->done();
    });
    connect(_state, &ChatInfoState::changed, this, &ChatInfoWidget::refresh);
    // Called before the load starts, so the loading page shows from the beginning; the load runs
    // detached and reports back through changed.
    refresh();
    _state->_loadChatInfo().detach();
}

ChatInfoWidget::~ChatInfoWidget()
{
    // Marks the state disposed, so a load or leave still in flight stores and reports nothing once
    // the widget is gone.
    _state->dispose();
}

ModalDialog* ChatInfoWidget::open(QWidget* context, QString chatId, QString currentUserId)
{
    ModalDialogOptions options;
    options.maxWidth = 500;
    options.cornerRadius = 20;
    // The widget is created without a parent and handed to ModalDialog::open with a 500 px maximum
    // width and 20 px corners.
    return ModalDialog::open(context, new ChatInfoWidget(std::move(chatId), std::move(currentUserId)), options);
}

void ChatInfoWidget::refresh()
{
    if (_state->isLoading()) {
        _pages->setCurrentIndex(0);
        return;
    }
    _avatar->setPixmap(groupCircle(_state->roomInitial()));
    _name->setText(_state->roomName());
    const std::optional<QString> description = _state->description();
    // Without a description the label is hidden; its text is still reset to empty so that no
    // earlier value lingers.
    _description->setVisible(description.has_value());
    _description->setText(description.value_or(QString()));
    const std::optional<QString> tag = _state->tag();
    _tagBlock->setVisible(tag.has_value());
    _tag->setText(QStringLiteral("@") + tag.value_or(QString()));
    // The list is cleared and rebuilt on each refresh, so item indices always match the current
    // memberRows.
    _members->clear();
    for (const ChatInfoState::MemberRow& row : _state->memberRows()) {
        auto* item = new QListWidgetItem(_members);
        item->setData(MemberRowDelegate::Initial, row.initial);
        item->setData(MemberRowDelegate::Name, row.name);
        if (row.tag)
            item->setData(MemberRowDelegate::Tag, *row.tag);
        item->setData(MemberRowDelegate::IsMe, row.isMe);
        item->setData(MemberRowDelegate::ProfileId, row.profileId);
        // Read aloud and found by tests as the row shows it.
        item->setText(row.name);
    }
    _pages->setCurrentIndex(1);
}

Task<void> ChatInfoWidget::confirmLeave()
{
    Guard guard(this);
    // The options live outside the co_await: GCC 12 destroys temporaries of an awaited call twice.
    ConfirmOptions options{.title = QStringLiteral("Выйти из группы?"),
                           .text = QStringLiteral("Вы больше не сможете писать в этот чат"),
                           .confirmText = QStringLiteral("Выйти")};
    // Stops if the user declines; the guard check after each suspension ends the coroutine without
    // touching the widget whenever the guard reports false.
    const bool confirmed = co_await ConfirmDialog::ask(this, std::move(options));
    if (!guard || !confirmed)
        co_return;
    const bool left = co_await _state->_leaveGroup();
    if (!guard || !left)
        co_return;
    // Only a leave that the state reports as done closes the dialog, and it closes with true.
    if (auto* dialog = ModalDialog::of(this))
        dialog->done(true);
}

} // namespace nelvik::app
