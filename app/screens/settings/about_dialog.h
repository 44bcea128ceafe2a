#pragma once
// The about dialog of the settings page: the product's name, its version and a line about it,
// with one button, "Закрыть".

#include <QWidget>

namespace nelvik::app {

class ModalDialog;

class AboutDialog : public QWidget {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);

    static ModalDialog* open(QWidget* context);
    static constexpr const char* kVersion = "1.0.8";
};

} // namespace nelvik::app
