/*
 * Shows the message being replied to above the input bar. On each Composer::changed, refresh()
 * fills the author title and the elided content and shows the bar only while a reply target
 * exists. A left click on the bar jumps to the target through MessageJump, and the close button
 * cancels the reply in the composer.
 */
#include "screens/chat/compose/reply_preview.h"

#include "screens/chat/chat_palette.h"
#include "screens/chat/compose/composer.h"
#include "screens/chat/timeline/message_jump.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace nelvik::app {

using namespace chat_palette;

ReplyPreview::ReplyPreview(Composer* composer, MessageJump* jump, QWidget* parent)
    : QWidget(parent), _composer(composer), _jump(jump)
{
    setObjectName(QStringLiteral("replyPreview"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#replyPreview { background: #1A1616; border-top: 1px solid rgba(255,255,255,0.06); }"));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 6, 6);
    auto* icon = new QLabel(this);
    icon->setPixmap(BubbleIcons::icon(BubbleIcons::Shape::Reply, kAccentBlue, 20).pixmap(20, 20));
    row->addWidget(icon);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    _replyTitle = new QLabel(this);
    _replyTitle->setObjectName(QStringLiteral("replyTitle"));
    _replyTitle->setStyleSheet(QStringLiteral("color: #1A73E8; font-size: 13px; font-weight: 600;"));
    _replyText = new QLabel(this);
    _replyText->setObjectName(QStringLiteral("replyText"));
    _replyText->setStyleSheet(QStringLiteral("color: #BDBDBD; font-size: 13px;"));
    texts->addWidget(_replyTitle);
    texts->addWidget(_replyText);
    row->addLayout(texts, 1);
    auto* close = toolButton(this, BubbleIcons::Shape::Close, kGrey, "replyClose", 18);
    // The button takes its own clicks, so cancelling does not also trigger the jump in
    // mouseReleaseEvent.
    connect(close, &QToolButton::clicked, _composer, &Composer::_cancelReply);
    row->addWidget(close);
    // Stays hidden until the composer's first change calls refresh().
    setVisible(false);
    connect(_composer, &Composer::changed, this, &ReplyPreview::refresh);
}

void ReplyPreview::refresh()
{
    if (const auto& target = _composer->replyingTo()) {
        // The screen's width, as the preview spans it.
        const int width = parentWidget() ? parentWidget()->width() : this->width();
        _replyTitle->setText(QStringLiteral("Ответ @") + Composer::authorNameOf(*target));
        // The text gets the screen width minus 90 px for the icon, margins and close button, with
        // at least 60 px: 400 gives 310, and 120 gives 60.
        _replyText->setText(_replyText->fontMetrics().elidedText(Composer::replyPreviewText(*target), Qt::ElideRight,
                                                                 std::max(60, width - 90)));
    }
    // Visibility is set on its own, so a cleared reply hides the bar while the labels keep their
    // last text.
    setVisible(_composer->replyingTo().has_value());
}

void ReplyPreview::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && _composer->replyingTo()) {
        // A copy, so the values handed to the jump do not depend on the composer's reply state
        // afterwards.
        const Message target = *_composer->replyingTo();
        _jump->_handleReplyPreviewTap(target.id, target.content, Composer::authorNameOf(target)).detach();
        // The tap is consumed here and not passed to the base handler.
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace nelvik::app
