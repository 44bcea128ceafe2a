/*
 * Builds the shared pieces of the account screens from plain Qt widgets, layouts and style sheets,
 * taking colours from the parent's palette. accent is the palette's highlight colour, and
 * mutedText is its window text at 60% opacity. Each builder creates its widgets under `parent` and
 * returns the top one for the caller to place. Every builder except screenColumn dereferences
 * `parent`, so it must not be null. screenColumn returns the layout that the other pieces are then
 * added to.
 */
#include "screens/auth/auth_widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace nelvik::app {

QColor AuthWidgets::accent(const QWidget* widget)
{
    return widget->palette().color(QPalette::Highlight);
}

QColor AuthWidgets::mutedText(const QWidget* widget)
{
    QColor color = widget->palette().color(QPalette::WindowText);
    // Only the alpha changes, so the grey follows either a light or a dark palette.
    color.setAlphaF(0.6);
    return color;
}

QWidget* AuthWidgets::titleBar(AccountIcons::Glyph badge, QPushButton** backButton, QWidget* parent)
{
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("titleBar"));
    bar->setFixedHeight(64);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 12, 8);

    auto* left = new QWidget(bar);
    // The left slot and the empty right slot are both 44 px wide, so the badge stays centred
    // whether or not a back arrow is present.
    left->setFixedWidth(44);
    auto* leftRow = new QHBoxLayout(left);
    leftRow->setContentsMargins(0, 0, 0, 0);
    // Without `backButton` the left slot stays empty and nothing is written back.
    if (backButton) {
        *backButton = iconButton(AccountIcons::Glyph::ArrowBack, 40, left);
        (*backButton)->setObjectName(QStringLiteral("backButton"));
        (*backButton)->setToolTip(QStringLiteral("Назад"));
        leftRow->addWidget(*backButton);
    }
    row->addWidget(left);
    row->addStretch();

    auto* badgeLabel = new QLabel(bar);
    badgeLabel->setObjectName(QStringLiteral("badge"));
    badgeLabel->setFixedSize(44, 44);
    badgeLabel->setAlignment(Qt::AlignCenter);
    const QColor tint = accent(parent);
    badgeLabel->setPixmap(AccountIcons::pixmap(badge, 24, tint, parent->devicePixelRatioF()));
    // name() gives #rrggbb with no alpha, so the border takes the accent at full strength.
    badgeLabel->setStyleSheet(QStringLiteral("QLabel#badge { border: 2px solid %1; border-radius: 12px; }")
                                  .arg(tint.name()));
    row->addWidget(badgeLabel);
    row->addStretch();
    auto* right = new QWidget(bar);
    right->setFixedWidth(44);
    row->addWidget(right);
    return bar;
}

QWidget* AuthWidgets::heading(const QString& title, const QString& subtitle, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* titleLabel = new QLabel(title, box);
    titleLabel->setObjectName(QStringLiteral("heading"));
    QFont font = titleLabel->font();
    font.setPixelSize(28);
    font.setBold(true);
    titleLabel->setFont(font);
    // Word wrap lets a long heading break over lines instead of forcing the column wider.
    titleLabel->setWordWrap(true);
    auto* subtitleLabel = new QLabel(subtitle, box);
    subtitleLabel->setObjectName(QStringLiteral("subheading"));
    QFont small = subtitleLabel->font();
    small.setPixelSize(15);
    subtitleLabel->setFont(small);
    subtitleLabel->setWordWrap(true);
    QPalette palette = subtitleLabel->palette();
    palette.setColor(QPalette::WindowText, mutedText(parent));
    subtitleLabel->setPalette(palette);
    column->addWidget(titleLabel);
    column->addWidget(subtitleLabel);
    return box;
}

QLabel* AuthWidgets::fieldLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    // Adds one pixel of letter spacing, an absolute amount rather than a percentage of the font
    // size.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, mutedText(parent));
    label->setPalette(palette);
    return label;
}

QWidget* AuthWidgets::inputRow(AccountIcons::Glyph glyph, QLineEdit* field, const QString& hint,
                               QWidget* trailing, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("inputRow"));
    // No fixed heights here: the row and its field take the height that the field's font,
    // padding and scale need, so a short window cannot squeeze the glyphs.
    const QColor base = parent->palette().color(QPalette::Base);
    QColor border = parent->palette().color(QPalette::WindowText);
    border.setAlphaF(0.15);
    frame->setStyleSheet(QStringLiteral("QFrame#inputRow { background: %1; border: 1px solid %2; border-radius: 14px; }")
                             .arg(base.name(), border.name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(14, 4, 8, 4);
    row->setSpacing(10);
    auto* icon = new QLabel(frame);
    icon->setPixmap(AccountIcons::pixmap(glyph, 20, accent(parent), parent->devicePixelRatioF()));
    icon->setFixedSize(22, 22);
    row->addWidget(icon);
    // The field and the trailing widget are reparented into the frame, so they belong to it and
    // are deleted with it.
    field->setParent(frame);
    field->setPlaceholderText(hint);
    field->setFrame(false);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; font-size: 15px; }"));
    // Stretch 1 gives the field all the width that the icon and the trailing widget leave.
    row->addWidget(field, 1);
    if (trailing) {
        trailing->setParent(frame);
        row->addWidget(trailing);
    }
    return frame;
}

QPushButton* AuthWidgets::link(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // The colour is baked into the style sheet when the link is built, so a later palette change
    // does not reach it.
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; "
                                         "font-size: 14px; padding: 8px; } QPushButton:hover { text-decoration: underline; }")
                              .arg(accent(parent).name()));
    return button;
}

QPushButton* AuthWidgets::iconButton(AccountIcons::Glyph glyph, int size, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(size, size);
    // The glyph takes 11/20 of the button, rounded down by integer division: 40 gives 22 px, 36
    // gives 19 px and 32 gives 17 px.
    button->setIconSize(QSize(size * 11 / 20, size * 11 / 20));
    button->setIcon(AccountIcons::icon(glyph, parent->palette().color(QPalette::WindowText), size));
    // A radius of half the size makes the square button round. The hover fill is a translucent
    // grey that shows on either palette.
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: %1px; background: transparent; }"
                                         "QPushButton:hover { background: rgba(127,127,127,40); }")
                              .arg(size / 2));
    return button;
}

QVBoxLayout* AuthWidgets::screenColumn(QWidget* screen, QWidget* titleBar)
{
    auto* outer = new QVBoxLayout(screen);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(titleBar);

    auto* scroll = new QScrollArea(screen);
    scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget with no horizontal scroll bar makes the canvas follow the viewport width,
    // so only vertical scrolling occurs.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* canvas = new QWidget(scroll);
    canvas->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(canvas);
    centring->setContentsMargins(24, 16, 24, 24);
    auto* column = new QWidget(canvas);
    column->setObjectName(QStringLiteral("formColumn"));
    column->setMaximumWidth(440);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centring->addStretch(1);
    // Stretches of 1, 10 and 1 surround the column. Once the canvas is wider than 440 px plus its
    // 48 px of side margins, the column stops at 440 px and the two stretches share the rest
    // equally, which centres it.
    centring->addWidget(column, 10);
    centring->addStretch(1);
    scroll->setWidget(canvas);
    // Stretch 1 gives the scroll area all the height below the title bar.
    outer->addWidget(scroll, 1);

    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    return layout;
}

} // namespace nelvik::app
