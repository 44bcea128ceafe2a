#pragma once
// The settings page (the home screen's settings pane): the account card and the grouped
// entries that open the theme settings, the four settings pages and the about dialog; help
// and sign-out are placeholders here.

#include "screens/settings/settings_screen_state.h"

#include <QWidget>

class QPushButton;

namespace nelvik::app {

class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit SettingsScreen(QWidget* parent = nullptr);

    SettingsScreenState& state() { return *_state; }
    // The entry with the given title, or null.
    QPushButton* entry(const QString& title) const;

private:
    void refresh();

    SettingsScreenState* _state;
    QPushButton* _themeEntry = nullptr;
};

} // namespace nelvik::app
