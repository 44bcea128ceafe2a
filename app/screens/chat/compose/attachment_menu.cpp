/*
 * Builds the attachment bottom sheet: a title over a single row of round tiles, one for each entry
 * in Attachments::tiles(). Each tile is a button that paints itself; its click first closes the
 * sheet with the tile's value and then tells Attachments which tile was chosen. The poll tile
 * draws its icon from an inline outline, while the other tiles use line icons.
 */
#include "screens/chat/compose/attachment_menu.h"

#include "toolkit/bottom_sheet.h"
#include "toolkit/line_icons.h"
#include "toolkit/theme_styles.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace nelvik::app {

namespace {

// Bars of a chart in a rounded frame; the line icon set has no poll.
constexpr const char* kPollOutline =
    R"(<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round">)"
    R"(<rect x="3" y="3" width="18" height="18" rx="2"/><path d="M8 16v-4M12 16V8M16 16v-6"/></svg>)";

// Values with no case fall through to an empty icon.
QIcon tileIcon(Attachments::Tile tile, const QColor& color)
{
    constexpr int kIconSize = 28;
    switch (tile) {
    case Attachments::Tile::Photo: return LineIcons::icon(LineIcons::Glyph::Photo, color, kIconSize);
    case Attachments::Tile::Poll: {
        QIcon icon;
        // Pixmaps at ratios 1 and 2 let QIcon pick the sharper one on high-density screens.
        for (const qreal ratio : {1.0, 2.0})
            icon.addPixmap(renderOutlineIcon(kPollOutline, kIconSize, color, ratio));
        return icon;
    }
    case Attachments::Tile::Audio: return LineIcons::icon(LineIcons::Glyph::Mic, color, kIconSize);
    case Attachments::Tile::File: return LineIcons::icon(LineIcons::Glyph::Document, color, kIconSize);
    }
    return {};
}

// The circle with its icon; the whole tile (circle and label) is the button.
class AttachmentTile : public QAbstractButton {
public:
    AttachmentTile(const QColor& color, const QIcon& icon, const QString& label, QWidget* parent)
        : QAbstractButton(parent), _color(color)
    {
        setIcon(icon);
        setText(label);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(76, 96);
        // The label colour follows theme changes, and each change repaints the tile.
        ThemeStyles::follow(this, [this](const AppTheme& theme) {
            _labelColor = theme.secondaryText;
            update();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // For a tile 76 wide, the 60 circle starts at x = (76 - 60) / 2 = 8 and 4 from the top, so
        // its centre sits at (38, 34).
        const QRectF circle((width() - kCircle) / 2.0, 4, kCircle, kCircle);
        QColor ground = _color;
        // Pressing deepens the tinted circle from 15% to 30% opacity.
        ground.setAlphaF(isDown() ? 0.3f : 0.15f);
        p.setPen(Qt::NoPen);
        p.setBrush(ground);
        p.drawEllipse(circle);
        // The 28 by 28 icon box is centred on the circle: with a centre of (38, 34) it spans x 24
        // to 52 and y 20 to 48.
        const QRect iconBox(int(circle.center().x()) - 14, int(circle.center().y()) - 14, 28, 28);
        icon().paint(&p, iconBox);
        QFont font = p.font();
        font.setPixelSize(12);
        p.setFont(font);
        p.setPen(_labelColor);
        // The label starts 6 below the circle's bottom, at 64 + 6 = 70, and its 20 rows end at 90,
        // inside the tile's height of 96.
        p.drawText(QRectF(0, circle.bottom() + 6, width(), 20), Qt::AlignHCenter | Qt::AlignTop, text());
    }

private:
    static constexpr qreal kCircle = 60;
    QColor _color;
    QColor _labelColor = QColor(0xFF9E9E9E);
};

} // namespace

QWidget* AttachmentMenu::_buildAttachmentItem(const QColor& color, const QIcon& icon, const QString& label,
                                              std::function<void()> onTap, QWidget* parent)
{
    auto* tile = new AttachmentTile(color, icon, label, parent);
    // The tile is the connection's context, so the handler is dropped together with the tile.
    QObject::connect(tile, &QAbstractButton::clicked, tile, std::move(onTap));
    return tile;
}

BottomSheet* AttachmentMenu::open(QWidget* context, Attachments* attachments)
{
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("attachmentMenu"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 4, 16, 16);
    column->setSpacing(20);
    auto* title = new QLabel(QStringLiteral("Прикрепить"), content);
    title->setObjectName(QStringLiteral("attachmentMenuTitle"));
    title->setAlignment(Qt::AlignHCenter);
    ThemeStyles::setStyleSheet(title, QStringLiteral("color: {onSurface}; font-size: 18px; font-weight: 600;"));
    column->addWidget(title);
    auto* grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    column->addLayout(grid);
    column->addStretch(1);

    BottomSheetOptions options;
    options.height = kHeight;
    BottomSheet* sheet = BottomSheet::open(context, content, options);
    // The QPointers let a click that arrives after the sheet or Attachments has been deleted do
    // nothing.
    QPointer<BottomSheet> sheetGuard(sheet);
    QPointer<Attachments> owner(attachments);
    int column_ = 0;
    for (const Attachments::TileLook& look : Attachments::tiles()) {
        QWidget* tile = _buildAttachmentItem(look.color, tileIcon(look.tile, look.color), look.label,
                                             [sheetGuard, owner, which = look.tile] {
                                                 // Once the sheet is done, further clicks return
                                                 // here, so onTileChosen runs at most once for each
                                                 // sheet.
                                                 if (!sheetGuard || sheetGuard->isDone())
                                                     return;
                                                 sheetGuard->done(int(which));
                                                 if (owner)
                                                     owner->onTileChosen(which);
                                             },
                                             content);
        // Tiles are named attachmentTile0, attachmentTile1 and so on, by their column in the row.
        tile->setObjectName(QStringLiteral("attachmentTile") + QString::number(column_));
        grid->addWidget(tile, 0, column_++, Qt::AlignHCenter | Qt::AlignTop);
    }
    return sheet;
}

} // namespace nelvik::app
