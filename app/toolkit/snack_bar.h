#pragma once
// The snack bar: a plain text at the bottom of the window for 4 s (on the clock seam).
// One at a time: a new one replaces the one shown.

#include "toolkit/overlay.h"

#include <QPointer>
#include <QString>

#include <cstdint>

class QLabel;

namespace nelvik::app {

class SnackBar : public OverlayEntry {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 4000;

    explicit SnackBar(const QString& text);
    ~SnackBar() override;

    static SnackBar* show(QWidget* context, const QString& text, int durationMs = kDurationMs);
    // The snack bar shown now, or null.
    static SnackBar* current();
    static void hideCurrent();

    QString text() const;
    void relayout(const QRect& hostRect) override;

private:
    QLabel* _label;
    std::uint64_t _timer = 0;
    static QPointer<SnackBar> s_current;
};

} // namespace nelvik::app
