#pragma once
// The building blocks of the settings pages: a top bar, section headers, cards of entries,
// menu entries with a tinted icon, title, subtitle and chevron, switch rows and thin dividers.
// Each follows the theme in force.

#include "toolkit/line_icons.h"

#include <QColor>
#include <QList>
#include <QString>

#include <functional>

class QCheckBox;
class QPushButton;
class QWidget;

namespace nelvik::app {

class SettingsRows {
public:
    using Glyph = LineIcons::Glyph;

    // A top bar with the centred `title`; `back` and `action` (a text button) when given.
    static QWidget* topBar(const QString& title, QPushButton** back, const QString& actionText,
                           QPushButton** action, QWidget* parent);
    // A small grey header in capitals with wide letter spacing.
    static QWidget* sectionHeader(const QString& text, QWidget* parent);
    // A card holding `rows`, separated by thin dividers.
    static QWidget* sectionCard(const QList<QWidget*>& rows, QWidget* parent);
    // A whole-row entry: tinted square icon, title, one-line subtitle (elided) and a chevron.
    static QPushButton* menuItem(Glyph icon, std::function<void()> onTap, const QString& subtitle,
                                 const QString& title, QWidget* parent, bool isDestructive = false);
    // Changes the subtitle of a menuItem().
    static void setSubtitle(QPushButton* item, const QString& subtitle);
    // A row with a tinted icon, title and subtitle, and a switch that changes at once.
    static QWidget* switchTile(Glyph icon, std::function<void(bool)> onChanged, const QString& subtitle,
                               const QString& title, bool value, QWidget* parent, QCheckBox** control = nullptr);
    static QWidget* divider(QWidget* parent);
    // The tinted square tile of an icon.
    static QWidget* iconTile(Glyph icon, bool isDestructive, QWidget* parent);
};

} // namespace nelvik::app
