#include "screens/settings/settings_rows.h"

#include "toolkit/theme_styles.h"
#include "toolkit/toggle_switch.h"

#include <QCheckBox>
#include <algorithm>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace nelvik::app {

namespace {

const QColor kDestructive = QColor(0xFFF44336);

// Every label in a row is transparent to the mouse and has a clear background. Presses therefore
// reach the row's button beneath it, and the row's hover colour shows through.
QLabel* text(const QString& value, const QString& style, QWidget* parent)
{
    auto* l = new QLabel(value, parent);
    l->setTextFormat(Qt::PlainText);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    ThemeStyles::setStyleSheet(l, style + QStringLiteral(" background: transparent;"));
    return l;
}

// A label that elides its text to one line of its width.
class ElidedLabel : public QLabel {
public:
    // Horizontal policy Ignored stops a long subtitle from widening its row: the layout sets the
    // width, with a 40 px floor. The text stays unelided until the first resize.
    ElidedLabel(const QString& full, QWidget* parent) : QLabel(parent), _full(full)
    {
        setTextFormat(Qt::PlainText);
        setMinimumWidth(40);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(full);
        setObjectName(QStringLiteral("subtitle"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    const QString& fullText() const { return _full; }
    void setFullText(const QString& full)
    {
        _full = full;
        // Elides to the current width, but to at least 40 px. A label not yet laid out therefore
        // still shows a few characters and an ellipsis.
        setText(fontMetrics().elidedText(_full, Qt::ElideRight, std::max(width(), 40)));
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        // Each resize re-elides the full text to the new width. The label therefore always holds
        // one line ending in an ellipsis when the text is too long.
        setText(fontMetrics().elidedText(_full, Qt::ElideRight, event->size().width()));
    }

private:
    QString _full;
};

} // namespace

QWidget* SettingsRows::topBar(const QString& title, QPushButton** back, const QString& actionText,
                              QPushButton** action, QWidget* parent)
{
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("appBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(56);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    auto* left = new QWidget(bar);
    // Both side boxes are a fixed 110 px wide, whether or not they hold a button. This keeps the
    // title centred between them.
    left->setFixedWidth(110);
    auto* leftRow = new QHBoxLayout(left);
    leftRow->setContentsMargins(0, 0, 0, 0);
    // A null out-pointer means no back button. When one is given, it receives the created button
    // so the caller can connect it.
    if (back) {
        *back = new QPushButton(left);
        (*back)->setObjectName(QStringLiteral("backButton"));
        (*back)->setFlat(true);
        (*back)->setCursor(Qt::PointingHandCursor);
        (*back)->setFixedSize(40, 40);
        (*back)->setIconSize(QSize(22, 22));
        QPushButton* button = *back;
        // The arrow is re-tinted with the app bar's foreground colour of each theme ThemeStyles
        // hands to this callback.
        ThemeStyles::follow(button, [button](const AppTheme& t) {
            button->setIcon(LineIcons::icon(Glyph::ArrowBack, t.appBarForeground));
        });
        leftRow->addWidget(*back);
    }
    leftRow->addStretch();
    row->addWidget(left);
    auto* titleLabel = new QLabel(title, bar);
    titleLabel->setObjectName(QStringLiteral("appBarTitle"));
    titleLabel->setAlignment(Qt::AlignCenter);
    row->addWidget(titleLabel, 1);
    auto* right = new QWidget(bar);
    right->setFixedWidth(110);
    auto* rightRow = new QHBoxLayout(right);
    rightRow->setContentsMargins(0, 0, 0, 0);
    rightRow->addStretch();
    // The action button is always named saveButton, whatever its text, so the stylesheet below
    // matches it.
    if (action) {
        *action = new QPushButton(actionText, right);
        (*action)->setObjectName(QStringLiteral("saveButton"));
        (*action)->setFlat(true);
        (*action)->setCursor(Qt::PointingHandCursor);
        ThemeStyles::setStyleSheet(*action, QStringLiteral("QPushButton#saveButton { color: {accentText}; background: transparent;"
                                                           " border: none; font-size: 15px; font-weight: 600; padding: 8px 12px; }"));
        rightRow->addWidget(*action);
    }
    row->addWidget(right);
    return bar;
}

QWidget* SettingsRows::sectionHeader(const QString& value, QWidget* parent)
{
    QLabel* header = text(value, QStringLiteral("color: {secondaryText}; font-size: 12px; font-weight: 600;"), parent);
    header->setObjectName(QStringLiteral("sectionHeader"));
    QFont font = header->font();
    // Adds 1.5 px between letters; the margins give the header 16 px of room above and 6 px below.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    header->setFont(font);
    header->setContentsMargins(16, 16, 16, 6);
    return header;
}

QWidget* SettingsRows::sectionCard(const QList<QWidget*>& rows, QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("sectionCard"));
    ThemeStyles::setStyleSheet(card, QStringLiteral("QFrame#sectionCard { background: {card}; border-radius: 16px; }"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    // A divider goes before every row but the first: three rows give two dividers. Each row is
    // reparented to the card.
    for (int i = 0; i < rows.size(); ++i) {
        if (i > 0)
            column->addWidget(divider(card));
        rows[i]->setParent(card);
        column->addWidget(rows[i]);
    }
    return card;
}

QWidget* SettingsRows::iconTile(Glyph icon, bool isDestructive, QWidget* parent)
{
    auto* tile = new QLabel(parent);
    tile->setFixedSize(40, 40);
    tile->setAlignment(Qt::AlignCenter);
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The ink is kDestructive for destructive entries and the theme's primary otherwise. The
    // ground is that ink at 15 % opacity, written as #AARRGGBB because the stylesheet needs the
    // alpha.
    ThemeStyles::follow(tile, [tile, icon, isDestructive](const AppTheme& t) {
        const QColor ink = isDestructive ? kDestructive : t.primary;
        QColor ground = ink;
        ground.setAlphaF(0.15);
        tile->setPixmap(LineIcons::pixmap(icon, 22, ink, tile->devicePixelRatioF()));
        tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(ground.name(QColor::HexArgb)));
    });
    return tile;
}

QPushButton* SettingsRows::menuItem(Glyph icon, std::function<void()> onTap, const QString& subtitle,
                                    const QString& title, QWidget* parent, bool isDestructive)
{
    auto* row = new QPushButton(parent);
    row->setObjectName(QStringLiteral("menuItem"));
    // The title and subtitle properties let code find an entry by its title (SettingsScreen::entry
    // does) and read its subtitle without touching the labels.
    row->setProperty("title", title);
    row->setProperty("subtitleText", subtitle);
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    row->setMinimumHeight(64);
    ThemeStyles::setStyleSheet(row, QStringLiteral("QPushButton#menuItem { background: transparent; border: none; text-align: left; }"
                                                   "QPushButton#menuItem:hover { background: {hover}; }"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 10, 12, 10);
    line->setSpacing(14);
    line->addWidget(iconTile(icon, isDestructive, row));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // The destructive title colour is written literally with the same value as kDestructive, so
    // the two must be changed together.
    QLabel* titleLabel = text(title, isDestructive ? QStringLiteral("color: #F44336; font-size: 15px; font-weight: 500;")
                                                   : QStringLiteral("color: {onSurface}; font-size: 15px; font-weight: 500;"),
                              row);
    titleLabel->setObjectName(QStringLiteral("title"));
    texts->addWidget(titleLabel);
    auto* sub = new ElidedLabel(subtitle, row);
    ThemeStyles::setStyleSheet(sub, QStringLiteral("color: {secondaryText}; font-size: 13px; background: transparent;"));
    texts->addWidget(sub);
    line->addLayout(texts, 1);
    auto* chevron = new QLabel(row);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    ThemeStyles::follow(chevron, [chevron](const AppTheme& t) {
        chevron->setPixmap(LineIcons::pixmap(Glyph::ChevronRight, 20, t.secondaryText, chevron->devicePixelRatioF()));
    });
    line->addWidget(chevron);
    // The tap handler is moved into the connection. An empty std::function is skipped, so a row
    // without an action still clicks harmlessly.
    QObject::connect(row, &QPushButton::clicked, row, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
    return row;
}

QWidget* SettingsRows::switchTile(Glyph icon, std::function<void(bool)> onChanged, const QString& subtitle,
                                  const QString& title, bool value, QWidget* parent, QCheckBox** control)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("switchTile"));
    row->setMinimumHeight(64);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 10, 16, 10);
    line->setSpacing(14);
    line->addWidget(iconTile(icon, false, row));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(text(title, QStringLiteral("color: {onSurface}; font-size: 15px; font-weight: 500;"), row));
    auto* sub = new ElidedLabel(subtitle, row);
    ThemeStyles::setStyleSheet(sub, QStringLiteral("color: {secondaryText}; font-size: 13px; background: transparent;"));
    texts->addWidget(sub);
    line->addLayout(texts, 1);
    // ToggleSwitch is used through QCheckBox's toggled signal and is handed out as a QCheckBox*.
    auto* toggle = new ToggleSwitch(row);
    toggle->setObjectName(QStringLiteral("switch"));
    toggle->setProperty("title", title);
    toggle->setCursor(Qt::PointingHandCursor);
    // The start value is set before the signal is connected, so building the row never calls
    // onChanged.
    toggle->setChecked(value);
    QObject::connect(toggle, &QCheckBox::toggled, row, [onChanged = std::move(onChanged)](bool on) {
        if (onChanged)
            onChanged(on);
    });
    line->addWidget(toggle);
    // The optional out-pointer gives the caller the switch, for example to set it later.
    if (control)
        *control = toggle;
    return row;
}

void SettingsRows::setSubtitle(QPushButton* item, const QString& subtitle)
{
    item->setProperty("subtitleText", subtitle);
    // Finds the first child label named "subtitle". The cast is dynamic because ElidedLabel has no
    // Q_OBJECT. If no ElidedLabel is found, only the property changes.
    if (auto* label = dynamic_cast<ElidedLabel*>(item->findChild<QLabel*>(QStringLiteral("subtitle"))))
        label->setFullText(subtitle);
}

QWidget* SettingsRows::divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("divider"));
    line->setFixedHeight(1);
    // A 70 px left margin is the row's 16 px margin, plus the 40 px icon tile, plus 14 px spacing.
    // The line therefore starts under the text column.
    ThemeStyles::setStyleSheet(line, QStringLiteral("QFrame#divider { background: {divider}; margin-left: 70px; }"));
    return line;
}

} // namespace nelvik::app
