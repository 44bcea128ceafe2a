#pragma once
// A modal sheet that slides up from the bottom of the window over a barrier; a click on the
// barrier dismisses it (an invalid result).
//
//   QVariant choice = co_await BottomSheet::show(this, tiles, 280);

#include "toolkit/overlay.h"
#include "toolkit/theme_styles.h"

#include "nelvik/core/task.h"

#include <QColor>
#include <QVariant>

namespace nelvik::app {

class AnimationController;

struct BottomSheetOptions {
    int height = 280;
    QColor background; // none: the sheet colour of the theme in force, following its changes
    int cornerRadius = 20; // top corners
    bool showDragHandle = true;
};

class BottomSheet : public OverlayEntry {
    Q_OBJECT
public:
    BottomSheet(QWidget* content, const BottomSheetOptions& options = {});
    ~BottomSheet() override;

    static BottomSheet* open(QWidget* context, QWidget* content, const BottomSheetOptions& options = {});
    static Task<QVariant> show(QWidget* context, QWidget* content, const BottomSheetOptions& options = {});
    static BottomSheet* of(QWidget* inside);

    QWidget* content() const { return _content; }
    QWidget* sheet() const { return _sheet; }
    void done(const QVariant& result = {});
    void dismiss() { done(QVariant()); }
    bool isDone() const { return _done; }

    void relayout(const QRect& hostRect) override;
    static constexpr int kSlideMs = 250;

signals:
    void finished(QVariant result);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* _sheet;
    QWidget* _content;
    BottomSheetOptions _options;
    AnimationController* _slide;
    QRect _hostRect;
    bool _done = false;
};

} // namespace nelvik::app
