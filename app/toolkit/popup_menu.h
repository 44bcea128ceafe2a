#pragma once
// A popup menu in the overlay, opened at a point (its top left there where the window leaves
// room, else shifted inside). Choosing an entry closes the menu, then reports the entry's
// value; a click elsewhere closes it and reports nothing.
//
//   std::optional<QString> v = co_await PopupMenu::show(this, globalPos, items);

#include "toolkit/overlay.h"
#include "toolkit/theme_styles.h"

#include "nelvik/core/task.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>

#include <optional>

namespace nelvik::app {

struct PopupMenuItem {
    QString value;
    QString label;
    QIcon icon;                       // optional
    QColor iconColor = ThemeStyles::current().onSurface; // the icon's tile is this colour at 15 %
    QColor labelColor = ThemeStyles::current().onSurface;
    bool dividerBefore = false;       // a thin line above the entry, setting it apart
};

struct PopupMenuStyle {
    QColor background; // none: the menu colour of the theme in force, following its changes
    int cornerRadius = 12;
    int itemHeight = 48;
    int minWidth = 200;
    int iconSize = 18;
    QColor dividerColor = ThemeStyles::current().divider;
};

class PopupMenu : public OverlayEntry {
    Q_OBJECT
public:
    PopupMenu(QList<PopupMenuItem> items, const PopupMenuStyle& style = {});
    ~PopupMenu() override;

    static PopupMenu* open(QWidget* context, const QPoint& globalPos, QList<PopupMenuItem> items,
                           const PopupMenuStyle& style = {});
    static Task<std::optional<QString>> show(QWidget* context, QPoint globalPos, QList<PopupMenuItem> items,
                                             PopupMenuStyle style = {});

    const QList<PopupMenuItem>& items() const { return _items; }
    QWidget* panel() const { return _panel; }
    // Chooses the entry with `value` as a click on it would (tests, keyboard).
    void choose(const QString& value);
    void dismiss();

    void relayout(const QRect& hostRect) override;

    static constexpr const char* kItemName = "popupMenuItem"; // objectName of each entry

signals:
    // The chosen value, or an empty optional when the menu was dismissed.
    void finished(std::optional<QString> value);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void finish(std::optional<QString> value);

    QList<PopupMenuItem> _items;
    PopupMenuStyle _style;
    QWidget* _panel;
    QPoint _anchor; // in host coordinates
    bool _done = false;
};

} // namespace nelvik::app
