/*
 * Shows a menu as an overlay entry covering the whole host, with a panel of rows placed at an
 * anchor, and reports one choice. The constructor builds a row per item, with dividers where
 * asked. A click on a row calls choose, while a click outside the panel or Escape calls dismiss;
 * both end in finish, which removes the entry and emits finished once. open places the menu
 * through the context's overlay, and show awaits finished. The destructor emits a dismissal if
 * nothing was reported, so an awaiter is answered when the menu is deleted with its window.
 */
#include "toolkit/popup_menu.h"

#include "nelvik/core/awaitables.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QFrame>
#include <QVBoxLayout>

namespace nelvik::app {

namespace {
class MenuPanel : public QWidget {
public:
    MenuPanel(const PopupMenuStyle& s, QWidget* parent) : QWidget(parent), _s(s)
    {
        setObjectName(QStringLiteral("popupMenuPanel"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A soft shadow for the elevation, then the ground.
        p.setPen(Qt::NoPen);
        // Four layers of alpha 56, 42, 28 and 14, each inset one more pixel (i=1 gives 3, 5, -3,
        // -3), overlap so the shadow darkens toward the middle and sits lower than the panel.
        for (int i = 4; i > 0; --i) {
            p.setBrush(QColor(0, 0, 0, 14 * i));
            p.drawRoundedRect(QRectF(rect()).adjusted(4 - i, 6 - i, i - 4, i - 4), _s.cornerRadius, _s.cornerRadius);
        }
        // With no colour set, the theme's menu colour is read at each paint, so the theme
        // follower's update() picks up a change.
        p.setBrush(_s.background.isValid() ? _s.background : ThemeStyles::current().menu);
        // The ground stops 4 px short of the bottom, leaving the shadow visible below.
        p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -4), _s.cornerRadius, _s.cornerRadius);
    }
    // Presses on the panel are accepted so they go no further up.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }

private:
    PopupMenuStyle _s;
};

// One entry: an icon on a tinted tile, then the label.
class MenuItemRow : public QWidget {
public:
    MenuItemRow(const PopupMenuItem& item, const PopupMenuStyle& s, std::function<void()> chosen, QWidget* parent)
        : QWidget(parent), _item(item), _s(s), _chosen(std::move(chosen))
    {
        // The object name and the value and label properties let tests find a row.
        setObjectName(QString::fromLatin1(PopupMenu::kItemName));
        setProperty("value", item.value);
        setProperty("label", item.label);
        setFixedHeight(s.itemHeight);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }
    QSize sizeHint() const override
    {
        const int text = fontMetrics().horizontalAdvance(_item.label);
        // 16 px margin, 32 px tile, 12 px gap, the text and 24 px end room, at least minWidth: a
        // 100 px label gives 184, so 200.
        return {std::max(_s.minWidth, 16 + 32 + 12 + text + 24), _s.itemHeight};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // WA_Hover makes the row repaint as the mouse enters and leaves.
        if (underMouse())
            p.fillRect(rect(), ThemeStyles::current().hover);
        int x = 16;
        if (!_item.icon.isNull()) {
            QColor tile = _item.iconColor;
            tile.setAlphaF(0.15);
            const QRect tileRect(x, (height() - 32) / 2, 32, 32);
            p.setPen(Qt::NoPen);
            p.setBrush(tile);
            p.drawRoundedRect(tileRect, 8, 8);
            const int is = _s.iconSize;
            // The icon is centred on the tile, nudged one pixel right and down.
            _item.icon.paint(&p, QRect(tileRect.center().x() - is / 2 + 1, tileRect.center().y() - is / 2 + 1, is, is));
            // Without an icon the label starts at x = 16.
            x += 32 + 12;
        }
        QFont f = font();
        f.setPixelSize(14);
        p.setFont(f);
        p.setPen(_item.labelColor);
        p.drawText(QRect(x, 0, width() - x - 12, height()), Qt::AlignVCenter | Qt::AlignLeft, _item.label);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // Only a release inside the row chooses, so pressing and then dragging off cancels.
        if (rect().contains(e->position().toPoint()))
            _chosen();
    }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }

private:
    PopupMenuItem _item;
    PopupMenuStyle _s;
    std::function<void()> _chosen;
};
} // namespace

PopupMenu::PopupMenu(QList<PopupMenuItem> items, const PopupMenuStyle& style)
    : _items(std::move(items)), _style(style)
{
    setObjectName(QStringLiteral("popupMenu"));
    setFocusPolicy(Qt::StrongFocus);
    _panel = new MenuPanel(style, this);
    // The panel repaints on each theme change to pick up the new colours.
    ThemeStyles::follow(_panel, [panel = _panel](const AppTheme&) { panel->update(); });
    auto* layout = new QVBoxLayout(_panel);
    layout->setContentsMargins(0, 8, 0, 12);
    layout->setSpacing(0);
    for (const PopupMenuItem& item : _items) {
        const QString value = item.value;
        if (item.dividerBefore) {
            auto* divider = new QFrame(_panel);
            divider->setObjectName(QStringLiteral("popupMenuDivider"));
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background: %1; margin: 0 12px;").arg(style.dividerColor.name(QColor::HexArgb)));
            layout->addSpacing(4);
            layout->addWidget(divider);
            layout->addSpacing(4);
        }
        // The row holds its own copy of the value and reports it through choose.
        layout->addWidget(new MenuItemRow(item, style, [this, value] { choose(value); }, _panel));
    }
}

PopupMenu::~PopupMenu()
{
    // A menu that goes with its window answers its awaiter as dismissed.
    if (!_done) {
        // Marked done first, so finish cannot run again.
        _done = true;
        emit finished(std::nullopt);
    }
}

PopupMenu* PopupMenu::open(QWidget* context, const QPoint& globalPos, QList<PopupMenuItem> items,
                           const PopupMenuStyle& style)
{
    auto* menu = new PopupMenu(std::move(items), style);
    if (Overlay* overlay = Overlay::of(context)) {
        // The anchor is converted before insert, because insert calls relayout, which reads it.
        menu->_anchor = overlay->host()->mapFromGlobal(globalPos);
        overlay->insert(menu);
    }
    menu->setFocus();
    return menu;
}

Task<std::optional<QString>> PopupMenu::show(QWidget* context, QPoint globalPos, QList<PopupMenuItem> items,
                                             PopupMenuStyle style)
{
    PopupMenu* menu = open(context, globalPos, std::move(items), style);
    // Suspends until finished, then returns its value.
    auto [value] = co_await nelvik::signal(menu, &PopupMenu::finished);
    co_return value;
}

void PopupMenu::choose(const QString& value)
{
    // A value not among the items is ignored, and the menu stays open.
    for (const PopupMenuItem& item : _items) {
        if (item.value == value) {
            finish(value);
            return;
        }
    }
}

void PopupMenu::dismiss()
{
    finish(std::nullopt);
}

void PopupMenu::finish(std::optional<QString> value)
{
    // The menu reports once; later calls do nothing.
    if (_done)
        return;
    _done = true;
    // The menu is gone before the choice is acted on.
    remove();
    emit finished(value);
}

void PopupMenu::relayout(const QRect& hostRect)
{
    setGeometry(hostRect);
    // The panel is at least minWidth wide.
    const QSize size = _panel->sizeHint().expandedTo(QSize(_style.minWidth, 0));
    int x = _anchor.x();
    int y = _anchor.y();
    // Where the window leaves no room, the menu moves inside it.
    if (x + size.width() > hostRect.width())
        x = std::max(0, hostRect.width() - size.width() - 8);
    if (y + size.height() > hostRect.height())
        y = std::max(0, std::min(y - size.height(), hostRect.height() - size.height()));
    _panel->setGeometry(x, y, size.width(), size.height());
}

void PopupMenu::mousePressEvent(QMouseEvent* event)
{
    // Every press is accepted, so nothing reaches the pages beneath the menu.
    event->accept();
    if (!_panel->geometry().contains(event->position().toPoint()))
        dismiss();
}

void PopupMenu::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    // Other keys go to the base class.
    QWidget::keyPressEvent(event);
}

} // namespace nelvik::app
