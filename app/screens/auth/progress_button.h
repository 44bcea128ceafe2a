#pragma once
// The full-width main button of the account screens: a label with an optional forward arrow,
// or, while busy, a small spinning progress circle in place of the label (and not pressable).

#include <QPushButton>
#include <QVariantAnimation>

namespace nelvik::app {

class ProgressButton : public QPushButton {
    Q_OBJECT
public:
    explicit ProgressButton(const QString& text, bool forwardArrow, QWidget* parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return _busy; }
    void setLabel(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _busy = false;
    bool _arrow;
    QString _label;
    QVariantAnimation _spin;
};

} // namespace nelvik::app
