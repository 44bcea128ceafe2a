/*
 * Keeps at most one snack bar on screen, tracked in s_current. show removes the bar shown, inserts
 * a new one into the overlay and schedules its removal on the clock. The destructor cancels a
 * timer still pending.
 */
#include "toolkit/snack_bar.h"

#include "nelvik/core/clock.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace nelvik::app {

QPointer<SnackBar> SnackBar::s_current;

SnackBar::SnackBar(const QString& text)
{
    setObjectName(QStringLiteral("snackBar"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#snackBar { background: #323232; border-radius: 4px; }"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    _label = new QLabel(text, this);
    _label->setObjectName(QStringLiteral("snackBarText"));
    _label->setWordWrap(true);
    _label->setStyleSheet(QStringLiteral("color: white; font-size: 14px; background: transparent;"));
    layout->addWidget(_label);
}

SnackBar::~SnackBar()
{
    // 0 means no timer is pending; the timer's callback sets it to 0 when it fires.
    if (_timer != 0)
        Clock::instance().cancel(_timer);
}

SnackBar* SnackBar::show(QWidget* context, const QString& text, int durationMs)
{
    // The bar shown goes even when no overlay is found.
    hideCurrent();
    Overlay* overlay = Overlay::of(context);
    if (!overlay)
        return nullptr;
    auto* bar = new SnackBar(text);
    overlay->insert(bar);
    s_current = bar;
    bar->_timer = Clock::instance().singleShot(durationMs, bar, [bar] {
        bar->_timer = 0;
        // s_current is cleared only if it still points at this bar.
        if (s_current == bar)
            s_current = nullptr;
        bar->remove();
    });
    return bar;
}

SnackBar* SnackBar::current()
{
    // A bar removed but not yet deleted counts as none.
    return s_current && !s_current->isRemoved() ? s_current.data() : nullptr;
}

void SnackBar::hideCurrent()
{
    if (auto* bar = current())
        bar->remove();
    s_current = nullptr;
}

QString SnackBar::text() const
{
    return _label->text();
}

void SnackBar::relayout(const QRect& hostRect)
{
    const int margin = 8;
    // Host width minus 16, at most 640: a 400 px host gives 384, a 1000 px host 640.
    const int width = std::min(hostRect.width() - 2 * margin, 640);
    // The height follows the wrapped text at that width, else the size hint.
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    // Centred, 8 px above the bottom edge.
    setGeometry((hostRect.width() - width) / 2, hostRect.height() - height - margin, width, height);
}

} // namespace nelvik::app
