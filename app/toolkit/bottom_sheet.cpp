/*
 * Shows content in a panel that slides up from the bottom over a darkening barrier, as an Overlay
 * entry. One AnimationController drives both: each of its values re-lays the panel and repaints
 * the barrier. done() is the only way out. It emits finished once, slides back, and removes the
 * entry when the reverse slide ends, or at once if the sheet is hidden. The destructor emits an
 * invalid result if done() was never reached, so an awaiting show() still resumes.
 */
#include "toolkit/bottom_sheet.h"

#include "toolkit/animation_controller.h"

#include "nelvik/core/awaitables.h"

#include <QEasingCurve>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace nelvik::app {

namespace {
// Draws rounded top corners with quadratic curves and square bottom corners; with no valid option
// colour it fills with the current theme's sheet colour.
class SheetPanel : public QWidget {
public:
    SheetPanel(const BottomSheetOptions& o, QWidget* parent) : QWidget(parent), _o(o)
    {
        setObjectName(QStringLiteral("bottomSheetPanel"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QRectF r = rect();
        const qreal rad = _o.cornerRadius;
        path.moveTo(r.bottomLeft());
        path.lineTo(r.left(), r.top() + rad);
        path.quadTo(r.topLeft(), QPointF(r.left() + rad, r.top()));
        path.lineTo(r.right() - rad, r.top());
        path.quadTo(r.topRight(), QPointF(r.right(), r.top() + rad));
        path.lineTo(r.bottomRight());
        path.closeSubpath();
        p.fillPath(path, _o.background.isValid() ? _o.background : ThemeStyles::current().sheet);
        if (_o.showDragHandle) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xFF616161));
            // The handle sits at y 8, inside the 20-pixel top margin that the layout reserves when
            // it is shown.
            p.drawRoundedRect(QRectF(r.center().x() - 20, 8, 40, 4), 2, 2);
        }
    }
    // Accepting the press keeps clicks on the panel from reaching the barrier, where they would
    // dismiss the sheet.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }

private:
    BottomSheetOptions _o;
};
} // namespace

BottomSheet::BottomSheet(QWidget* content, const BottomSheetOptions& options)
    : _content(content), _options(options), _slide(new AnimationController(kSlideMs, this))
{
    setObjectName(QStringLiteral("bottomSheet"));
    setFocusPolicy(Qt::StrongFocus);
    _sheet = new SheetPanel(options, this);
    ThemeStyles::follow(_sheet, [panel = _sheet](const AppTheme&) { panel->update(); });
    auto* layout = new QVBoxLayout(_sheet);
    layout->setContentsMargins(0, options.showDragHandle ? 20 : 0, 0, 0);
    content->setParent(_sheet);
    layout->addWidget(content);
    connect(_slide, &AnimationController::valueChanged, this, [this] {
        relayout(_hostRect);
        update();
    });
    // A finished sheet is removed only once the reverse slide ends.
    connect(_slide, &AnimationController::dismissed, this, [this] {
        if (_done)
            remove();
    });
    _slide->forward();
}

BottomSheet::~BottomSheet()
{
    if (!_done) {
        _done = true;
        emit finished(QVariant());
    }
}

BottomSheet* BottomSheet::open(QWidget* context, QWidget* content, const BottomSheetOptions& options)
{
    auto* sheet = new BottomSheet(content, options);
    if (Overlay* overlay = Overlay::of(context))
        overlay->insert(sheet);
    sheet->setFocus();
    return sheet;
}

Task<QVariant> BottomSheet::show(QWidget* context, QWidget* content, const BottomSheetOptions& options)
{
    BottomSheet* sheet = open(context, content, options);
    auto [result] = co_await nelvik::signal(sheet, &BottomSheet::finished);
    co_return result;
}

BottomSheet* BottomSheet::of(QWidget* inside)
{
    for (QWidget* w = inside; w; w = w->parentWidget())
        if (auto* s = qobject_cast<BottomSheet*>(w))
            return s;
    return nullptr;
}

void BottomSheet::done(const QVariant& result)
{
    if (_done)
        return;
    // Set before anything is emitted, so a second done() or the destructor does nothing.
    _done = true;
    // Slides away; input is already refused.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (isVisible())
        _slide->reverse();
    else
        remove();
    emit finished(result);
}

void BottomSheet::relayout(const QRect& hostRect)
{
    _hostRect = hostRect;
    setGeometry(hostRect);
    // Example: a host 800 high, height 280 and eased t of 0.5 put the panel top at 800 − 140 =
    // 660, and at t 1 it rests at 520. A host lower than the option height clamps the panel to the
    // host.
    const int h = std::min(_options.height, hostRect.height());
    const double t = _slide->transformed(QEasingCurve(QEasingCurve::OutCubic));
    _sheet->setGeometry(0, hostRect.height() - int(h * t), hostRect.width(), h);
}

void BottomSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The barrier's alpha grows with the slide, up to 138 of 255 when the sheet is fully open.
    p.fillRect(rect(), QColor(0, 0, 0, int(138 * _slide->value())));
}

void BottomSheet::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (!_sheet->geometry().contains(event->position().toPoint()))
        dismiss();
}

void BottomSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace nelvik::app
