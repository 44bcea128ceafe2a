/*
 * Shows a content widget on a rounded card inside a dimming barrier that open() inserts into the
 * overlay found from a context widget. relayout() centres the card in the host rectangle it is
 * given, and show() waits for finished. done() is the only way to finish: it sets _done, removes
 * the dialog and emits finished. The destructor emits an invalid result if done() never ran, so
 * every awaiter gets an answer.
 */
#include "toolkit/modal_dialog.h"

#include "nelvik/core/awaitables.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace nelvik::app {

namespace {
// The rounded card that holds the content.
class DialogCard : public QWidget {
public:
    DialogCard(QColor background, int radius, QWidget* parent) : QWidget(parent), _bg(background), _radius(radius)
    {
        setObjectName(QStringLiteral("modalDialogCard"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // An invalid background falls back to the theme's dialog colour, read on each paint, so
        // the update() hooked up in the constructor repaints the card in a new theme.
        p.setBrush(_bg.isValid() ? _bg : ThemeStyles::current().dialog);
        p.drawRoundedRect(rect(), _radius, _radius);
    }
    // Clicks on the card stay on the card.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }

private:
    QColor _bg;
    int _radius;
};
} // namespace

ModalDialog::ModalDialog(QWidget* content, const ModalDialogOptions& options)
    : _content(content), _options(options)
{
    setObjectName(QStringLiteral("modalDialog"));
    setFocusPolicy(Qt::StrongFocus);
    _card = new DialogCard(options.background, options.cornerRadius, this);
    // The card is repainted whenever the theme changes.
    ThemeStyles::follow(_card, [card = _card](const AppTheme&) { card->update(); });
    auto* layout = new QVBoxLayout(_card);
    layout->setContentsMargins(0, 0, 0, 0);
    // The card becomes the content's parent, so the content is deleted together with the dialog.
    content->setParent(_card);
    layout->addWidget(content);
}

ModalDialog::~ModalDialog()
{
    // A dialog that goes with its window still answers its awaiter: as dismissed.
    if (!_done) {
        _done = true;
        emit finished(QVariant());
    }
}

ModalDialog* ModalDialog::open(QWidget* context, QWidget* content, const ModalDialogOptions& options)
{
    auto* dialog = new ModalDialog(content, options);
    if (Overlay* overlay = Overlay::of(context))
        overlay->insert(dialog);
    dialog->setFocus();
    return dialog;
}

Task<QVariant> ModalDialog::show(QWidget* context, QWidget* content, const ModalDialogOptions& options)
{
    ModalDialog* dialog = open(context, content, options);
    // finished carries one argument, unpacked here; it fires from done() or from the destructor,
    // so this await always resumes.
    auto [result] = co_await nelvik::signal(dialog, &ModalDialog::finished);
    co_return result;
}

ModalDialog* ModalDialog::of(QWidget* inside)
{
    for (QWidget* w = inside; w; w = w->parentWidget())
        if (auto* d = qobject_cast<ModalDialog*>(w))
            return d;
    return nullptr;
}

void ModalDialog::done(const QVariant& result)
{
    if (_done)
        return;
    _done = true;
    // remove() runs before the signal, so handlers of finished see the dialog already out of the
    // overlay.
    remove();
    emit finished(result);
}

void ModalDialog::relayout(const QRect& hostRect)
{
    setGeometry(hostRect);
    const int available = std::max(0, hostRect.width() - 2 * _options.margin);
    const QSize hint = _card->sizeHint();
    // The width is the hint (at least 280), capped by maxWidth and by the room inside the margins.
    // Example: host 400 wide, margin 24, hint 200 gives min(560, 352, 280) = 280.
    const int width = std::min({_options.maxWidth, available, std::max(hint.width(), 280)});
    // The height follows the chosen width when the card supports that, capped by the host height
    // minus the margins, so a tall card is cut to fit.
    const int height = std::min(std::max(0, hostRect.height() - 2 * _options.margin),
                                _card->hasHeightForWidth() ? _card->heightForWidth(width) : hint.height());
    // Positions are relative to the dialog, which itself covers hostRect.
    _card->setGeometry((hostRect.width() - width) / 2, (hostRect.height() - height) / 2, width, height);
}

void ModalDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // An alpha of 138 out of 255 gives the barrier's 54 % black.
    p.fillRect(rect(), QColor(0, 0, 0, 138));
}

void ModalDialog::mousePressEvent(QMouseEvent* event)
{
    // Accepted in every case, so clicks never reach widgets beneath the barrier.
    event->accept();
    if (_options.barrierDismissible && !_card->geometry().contains(event->position().toPoint()))
        dismiss();
}

void ModalDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && _options.barrierDismissible) {
        dismiss();
        return;
    }
    // Other keys, and Escape when the barrier is not dismissible, get the default handling.
    QWidget::keyPressEvent(event);
}

} // namespace nelvik::app
