#pragma once
// The preview of a conversation in an accent set: a header, a date chip, two incoming and one
// outgoing bubble and an input bar. Its own colours stay dark whatever the mode; nothing in
// it reacts to input.

#include "models/accent_theme_data.h"

#include <QFontMetricsF>
#include <QWidget>

namespace nelvik::app {

class ThemePreview : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxBubbleWidth = 180;

    explicit ThemePreview(QWidget* parent = nullptr);

    void setAccent(const AccentThemeData& accent);
    const AccentThemeData& accent() const { return _accent; }

    QSize sizeHint() const override { return {420, 400}; }

    // A bubble's text as drawn on a line at most `maxWidth` wide: whole when it fits, else elided.
    static QString fittedText(const QFontMetricsF& metrics, const QString& text, qreal maxWidth);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AccentThemeData _accent;
};

} // namespace nelvik::app
