#pragma once
// The first screen of a user who is not signed in: asks for the tag and sends the user on to
// the sign-in screen (a known tag) or the registration screen (a new one).

#ifndef Q_MOC_RUN // moc cannot parse the coroutine headers
#include "nelvik/core/task.h"
#endif

#include <QWidget>

class QLineEdit;

namespace nelvik::app {

class ProgressButton;

class AuthScreen : public QWidget {
    Q_OBJECT
public:
    explicit AuthScreen(QWidget* parent = nullptr);

    // The action of "Продолжить": looks the trimmed tag up and replaces the whole navigation
    // stack with the next screen. Does nothing while a lookup runs.
    Task<void> nextStep();
    bool isBusy() const { return _busy; }

protected:
    // The screen opens for typing: its first field takes the keyboard.
    void showEvent(QShowEvent* event) override;

private:
    void setBusy(bool busy);

    QLineEdit* _tagField;
    ProgressButton* _continueButton;
    bool _busy = false;
};

} // namespace nelvik::app
