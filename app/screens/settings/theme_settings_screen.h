#pragma once
// The theme settings: the mode (three segments), the accent set (twelve chips) and a preview
// in the chosen accent. "Сохранить" hands both to the theme service, which applies them at
// once and stores them, and closes with true; the back arrow drops the choices.

#include "screens/settings/theme_settings_screen_state.h"
#include "toolkit/route_page.h"

#include <QList>

class QPushButton;

namespace nelvik::app {

class ThemePreview;

class ThemeSettingsScreen : public RoutePage {
    Q_OBJECT
public:
    explicit ThemeSettingsScreen(QWidget* parent = nullptr);

    ThemeSettingsScreenState& state() { return _state; }
    ThemePreview* preview() const { return _preview; }
    // Taps on a segment or a chip, and the two buttons of the top bar.
    void selectMode(const QString& mode);
    void selectAccent(const QString& name);
    void save();
    void back();

private:
    QWidget* buildModeSelector();
    QWidget* buildAccentRow();
    void refresh();

    ThemeSettingsScreenState _state;
    QList<QPushButton*> _segments;
    QList<QPushButton*> _chips;
    ThemePreview* _preview = nullptr;
};

} // namespace nelvik::app
