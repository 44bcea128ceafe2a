#pragma once
// One settings page ("Уведомления", "Язык", "Конфиденциальность" or "Безопасность"): its
// switches or choices, a back arrow and "Сохранить". Saving hands every value to the callback
// and closes the page; the back arrow closes it without calling the callback.

#include "screens/settings/sub_settings_screen_state.h"
#include "toolkit/route_page.h"

#include <QList>
#include <QPair>
#include <QVariant>

#include <functional>

class QPushButton;

namespace nelvik::app {

class SubSettingsScreen : public RoutePage {
    Q_OBJECT
public:
    using SaveCallback = std::function<void(const QList<QPair<QString, QVariant>>& values)>;

    SubSettingsScreen(QString title, SaveCallback onSave, QWidget* parent = nullptr);

    const QString& title() const { return _title; }
    SubSettingsScreenState& state() { return _state; }
    // Presses "Сохранить" / the back arrow.
    void save();
    void back();

private:
    QWidget* buildContent();
    QWidget* buildNotificationsSection();
    QWidget* buildLanguageSection();
    QWidget* buildPrivacySection();
    QWidget* buildSecuritySection();
    QWidget* buildChoiceTile();
    void selectLanguage(const QString& language);

    QString _title;
    SaveCallback _onSave;
    SubSettingsScreenState _state;
    QList<QPushButton*> _chips;
};

} // namespace nelvik::app
