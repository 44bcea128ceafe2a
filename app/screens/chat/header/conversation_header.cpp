/*
 * Builds the conversation header bar. On the left is a clickable title area with a round avatar,
 * the name and a status line; on the right are call, video and menu buttons that forward their
 * clicks as the header's own signals. The constructor lays everything out and fills the avatar and
 * status line once. It fills them again whenever the presence object reports a change or the image
 * store reports the avatar's URL. Clicks on the title area are caught by an event filter installed
 * on that area, not by a subclass of it.
 */
#include "screens/chat/header/conversation_header.h"

#include "models/backend_schema.h"
#include "screens/chat/chat_palette.h"
#include "screens/chat/header/peer_presence.h"
#include "toolkit/elided_label.h"
#include "widgets/message_bubble/bubble_image_store.h"
#include "widgets/message_bubble/message_bubble.h"
#include "toolkit/theme_styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace nelvik::app {

namespace {

// Draws a circle `size` logical pixels across into a pixmap at twice that resolution, so it stays
// sharp on high-density screens. A loaded picture fills the circle, cropped to it; without one,
// the initial is centred in white. For size 40 the backing pixmap is 80x80.
QPixmap roundAvatar(const QString& initial, const QImage& image, int size)
{
    const qreal ratio = 2.0;
    QPixmap pixmap(int(size * ratio), int(size * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, size, size));
    painter.fillPath(circle, QColor::fromRgba(0xFF424242));
    // A null image means no picture has loaded, so the letter fallback is drawn instead.
    if (!image.isNull()) {
        painter.setClipPath(circle);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // KeepAspectRatioByExpanding scales until both sides cover the circle, and the overflow is
        // centred and clipped. At size 40, a 400x200 image becomes 80x40 and is drawn from x =
        // -20.
        const QSizeF scaled = QSizeF(image.size()).scaled(QSizeF(size, size), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRectF((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled.width(), scaled.height()), image);
    } else {
        QFont font;
        // The initial is two fifths of the diameter high, which is 16 px for the 40 px avatar.
        font.setPixelSize(size * 2 / 5);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, initial);
    }
    return pixmap;
}

} // namespace

ConversationHeader::ConversationHeader(Chat chat, PeerPresence* presence, QWidget* parent)
    : QWidget(parent), _chat(std::move(chat)), _presence(presence)
{
    using namespace chat_palette;
    setObjectName(QStringLiteral("chatHeader"));
    // A plain QWidget paints the background and border set by its style sheet only with this
    // attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedHeight(64);
    ThemeStyles::setStyleSheet(this, QStringLiteral("#chatHeader { background: {bar}; border-bottom: 1px solid {divider}; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(10);
    _titleArea = new QWidget(this);
    _titleArea->setObjectName(QStringLiteral("chatTitleArea"));
    _titleArea->setCursor(Qt::PointingHandCursor);
    // The filter routes this area's mouse releases to eventFilter, which turns a left click into
    // titleTapped.
    _titleArea->installEventFilter(this);
    auto* titleRow = new QHBoxLayout(_titleArea);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(10);
    _avatar = new QLabel(_titleArea);
    _avatar->setObjectName(QStringLiteral("chatAvatar"));
    _avatar->setFixedSize(40, 40);
    titleRow->addWidget(_avatar);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    // A long name is cut with an ellipsis rather than pushing the header's buttons aside.
    _title = new ElidedLabel(_titleArea);
    _title->setObjectName(QStringLiteral("chatTitle"));
    ThemeStyles::setStyleSheet(_title, QStringLiteral("color: {onSurface}; font-size: 16px; font-weight: 600;"));
    texts->addWidget(_title);
    auto* statusRow = new QHBoxLayout();
    statusRow->setSpacing(6);
    _statusDot = new QLabel(_titleArea);
    _statusDot->setFixedSize(8, 8);
    statusRow->addWidget(_statusDot);
    _subtitle = new QLabel(_titleArea);
    _subtitle->setObjectName(QStringLiteral("chatSubtitle"));
    ThemeStyles::setStyleSheet(_subtitle, QStringLiteral("color: {secondaryText}; font-size: 12px;"));
    statusRow->addWidget(_subtitle);
    statusRow->addStretch(1);
    texts->addLayout(statusRow);
    // The texts get the title area's spare width, and the title area gets the row's, so the three
    // buttons keep their natural size at the right edge.
    titleRow->addLayout(texts, 1);
    row->addWidget(_titleArea, 1);
    QToolButton* call = toolButton(this, BubbleIcons::Shape::Phone, Qt::white, "callButton");
    QToolButton* video = toolButton(this, BubbleIcons::Shape::Video, Qt::white, "videoButton");
    QToolButton* menu = toolButton(this, BubbleIcons::Shape::MoreVert, Qt::white, "menuButton");
    row->addWidget(call);
    row->addWidget(video);
    row->addWidget(menu);
    connect(call, &QToolButton::clicked, this, &ConversationHeader::callPressed);
    connect(video, &QToolButton::clicked, this, &ConversationHeader::videoCallPressed);
    connect(menu, &QToolButton::clicked, this, [this, menu] {
        // The menu opens under the button, its right edge at the button's.
        emit menuPressed(menu->mapToGlobal(QPoint(menu->width(), menu->height())));
    });

    // The name is set only here; _chat is const, so the title stays the same for this header's
    // whole life.
    _title->setText(_chat.name);
    refreshAvatar();
    refreshPresence();
    // Presence changes rewrite only the dot and the status line; the avatar is left alone.
    connect(_presence, &PeerPresence::changed, this, &ConversationHeader::refreshPresence);
    // Only a report for this chat's avatar URL redraws the avatar; reports for other URLs are
    // ignored.
    connect(&BubbleImageStore::instance(), &BubbleImageStore::changed, this, [this](const QString& url) {
        if (_chat.avatarUrl && url == *_chat.avatarUrl)
            refreshAvatar();
    });
}

// Consumes a left-button release on the title area and emits titleTapped. Returning true keeps the
// release from reaching the area itself. Every other event, and every other watched object, goes
// to the base filter.
bool ConversationHeader::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _titleArea && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        emit titleTapped();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// An absent or empty URL, or an entry not yet Loaded, gives the letter avatar. The store's changed
// signal, connected in the constructor, calls this again when the store reports this URL.
void ConversationHeader::refreshAvatar()
{
    QImage image;
    if (_chat.avatarUrl && !_chat.avatarUrl->isEmpty()) {
        const auto& entry = BubbleImageStore::instance().request(*_chat.avatarUrl);
        if (entry.state == BubbleImageStore::State::Loaded)
            image = entry.image;
    }
    _avatar->setPixmap(roundAvatar(MessageBubble::initialOf(_chat.name), image, 40));
}

// Direct rooms show a coloured dot and the peer's status text. Every other room type hides the dot
// and shows the participant count, e.g. "12 участников".
void ConversationHeader::refreshPresence()
{
    if (_chat.type == QLatin1String(schema::room_type::kDirect)) {
        const QColor color = PeerPresence::_getStatusColor(_presence->otherUserStatus());
        // The dot's style sheet is rebuilt only when the colour actually differs from the last one
        // applied.
        if (color != _dotColor) {
            _dotColor = color;
            _statusDot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(color.name()));
        }
        _statusDot->setVisible(true);
        _subtitle->setText(PeerPresence::_getStatusText(_presence->otherUserStatus()));
    } else {
        _statusDot->setVisible(false);
        _subtitle->setText(QString::number(_presence->participantsCount()) + QStringLiteral(" участников"));
    }
}

} // namespace nelvik::app
