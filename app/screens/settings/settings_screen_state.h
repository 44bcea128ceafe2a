#pragma once
// The state of the settings page: the accent set's name shown under "Темы и оформление" and
// the guard that lets one entry open one page at a time. Tests drive it without pixels.

#include <QObject>
#include <QPointer>
#include <QString>

#ifndef Q_MOC_RUN // moc cannot parse the coroutine headers
#include "nelvik/core/task.h"
#endif

class QWidget;

namespace nelvik::app {

class SettingsScreenState : public QObject {
    Q_OBJECT
public:
    // `view` is the page that shows this state: pages, dialogs and toasts start there.
    explicit SettingsScreenState(QWidget* view);

    const QString& accentName() const { return _accentName; }
    bool isOpening() const { return _opening; }

    // Opens the page of an entry and waits until it closes: the theme settings for
    // "Темы и оформление", else a settings page of that title. Nothing while one is open.
    Task<void> openSubSettings(QString title);
    void showAboutDialog();
    Task<void> showLogoutDialog();
    void showHelp();

signals:
    void changed();

private:
    QPointer<QWidget> _view;
    QString _accentName;
    bool _opening = false;
};

} // namespace nelvik::app
