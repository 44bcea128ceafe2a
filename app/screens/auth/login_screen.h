#pragma once
// Asks for the password of a tag that the tag screen found, opens the backend session for the
// row's e-mail address and stores the signed-in identity, then moves on to the home screen.

#ifndef Q_MOC_RUN // moc cannot parse the coroutine headers
#include "nelvik/core/task.h"
#endif

#include <QString>
#include <QWidget>

class QLineEdit;
class QPushButton;

namespace nelvik::app {

class ProgressButton;

class LoginScreen : public QWidget {
    Q_OBJECT
public:
    // `username` is the tag as the tag screen passed it (already trimmed).
    explicit LoginScreen(QString username, QWidget* parent = nullptr);

    const QString& username() const { return _username; }

    // The digest stored in users.password_hash: lowercase hex SHA-256 of the UTF-8 bytes of
    // the trimmed password (the registration screen trims before calling).
    static QString hashPassword(const QString& password);

    // The action of "Войти". Does nothing while a sign-in runs.
    Task<void> login();
    bool isBusy() const { return _busy; }
    bool isPasswordShown() const { return _showPassword; }

protected:
    // The screen opens for typing: its first field takes the keyboard.
    void showEvent(QShowEvent* event) override;

private:
    void setBusy(bool busy);
    void setPasswordShown(bool shown);
    void goBackToAuth();
    void useAnotherTag();

    QString _username;
    QLineEdit* _passwordField;
    QPushButton* _eyeButton;
    ProgressButton* _loginButton;
    bool _showPassword = false;
    bool _busy = false;
};

} // namespace nelvik::app
