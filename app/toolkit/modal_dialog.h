#pragma once
// A modal dialog in the overlay: a barrier over the whole window (black at 54 %) that takes
// every click, and the content centred on a rounded card. Opened without a nested event loop;
// await it with `co_await ModalDialog::show(...)` or listen to finished().
//
//   QVariant result = co_await ModalDialog::show(this, new DirectChatInfoWidget(...));
//   ...inside the content: ModalDialog::of(this)->done(true);
//
// Dismissing (a click on the barrier, Escape) finishes with an invalid QVariant.

#include "toolkit/overlay.h"
#include "toolkit/theme_styles.h"

#include "nelvik/core/task.h"

#include <QColor>
#include <QVariant>

namespace nelvik::app {

struct ModalDialogOptions {
    bool barrierDismissible = true;
    QColor background; // none: the dialog colour of the theme in force, following its changes
    int cornerRadius = 16;
    // Largest width of the card; the content's size hint decides below it.
    int maxWidth = 560;
    int margin = 24; // space kept to the window's edges
};

class ModalDialog : public OverlayEntry {
    Q_OBJECT
public:
    ModalDialog(QWidget* content, const ModalDialogOptions& options = {});
    ~ModalDialog() override;

    static ModalDialog* open(QWidget* context, QWidget* content, const ModalDialogOptions& options = {});
    static Task<QVariant> show(QWidget* context, QWidget* content, const ModalDialogOptions& options = {});
    // The dialog that holds `inside`, or null.
    static ModalDialog* of(QWidget* inside);

    QWidget* content() const { return _content; }
    QWidget* card() const { return _card; }
    const ModalDialogOptions& options() const { return _options; }
    // Closes with `result` (once; later calls are ignored).
    void done(const QVariant& result = {});
    void dismiss() { done(QVariant()); }
    bool isDone() const { return _done; }

    void relayout(const QRect& hostRect) override;

signals:
    void finished(QVariant result);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* _card;
    QWidget* _content;
    ModalDialogOptions _options;
    bool _done = false;
};

} // namespace nelvik::app
