#pragma once
// Creates the account of a tag that the tag screen did not find: step 1 "Профиль" (name,
// e-mail with a live "taken" check, phone), step 2 "Безопасность" (password twice); then the
// backend account, a unique invite code, the users row, the stored identity and the home screen.

#ifndef Q_MOC_RUN // moc cannot parse the coroutine headers
#include "nelvik/core/task.h"
#endif

#include <QColor>
#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QStackedWidget;

namespace nelvik::app {

class ProgressButton;

class RegisterScreen : public QWidget {
    Q_OBJECT
public:
    explicit RegisterScreen(QString tag, QWidget* parent = nullptr);
    ~RegisterScreen() override;

    const QString& tag() const { return _tag; }
    int step() const { return _step; }
    // "Проверяем...", "Занято", "Свободно", or none when no status line is shown.
    const std::optional<QString>& emailStatus() const { return _emailStatus; }
    QColor emailStatusColor() const { return _emailStatusColor; }
    bool isRegistering() const { return _registering; }
    // Live e-mail lookups started, and ended (shown, dropped as stale, or failed) (tests, diagnostics).
    int emailChecksStarted() const { return _emailChecksStarted; }
    int emailChecksFinished() const { return _emailChecksFinished; }

    // The action of the main button: validates the step, then advances or starts the registration.
    void nextStep();
    // The title bar's back arrow: step 2 returns to step 1, step 1 returns to the tag screen.
    void previousStep();

    // Three capital Latin letters then five digits, from an ordinary pseudo-random generator.
    static QString generateInviteCode();
    // Replaces generateInviteCode for this screen (tests force collisions through it).
    void setInviteCodeGenerator(std::function<QString()> generator) { _generateCode = std::move(generator); }
    // A code that no users row holds yet; draws again while the drawn one exists.
    Task<QString> generateUniqueInviteCode();
    static Task<QString> uniqueInviteCode(std::function<QString()> generate);

    static bool isValidEmail(const QString& address);
    // Whether a users row holds the address, in any letter case.
    static Task<bool> checkEmailExists(QString address);
    // The address as an ilike pattern: "%", "_" and "\" escaped. The server reads every "*" as
    // "%", escaped or not, so a "*" stands as "_" (one character) and the rows that come back
    // must still be compared with the address.
    static QString literalLikePattern(const QString& text);

protected:
    // The screen opens for typing: its first field takes the keyboard.
    void showEvent(QShowEvent* event) override;

private:
    Task<void> registerUser();
    static Task<QJsonObject> saveUserProfile(QString name, QString email, QString inviteCode, QString passwordHash,
                                      QString phone, QString tag);
    void goBackToAuth();
    void onEmailChanged();
    Task<void> runEmailCheck(QString address, std::uint64_t generation);
    void setEmailStatus(std::optional<QString> text, QColor color);
    void showStep(int step);

    QString _tag;
    int _step = 1;
    bool _registering = false;
    std::function<QString()> _generateCode;

    QLineEdit* _nameField;
    QLineEdit* _emailField;
    QLineEdit* _phoneField;
    QLineEdit* _passwordField;
    QLineEdit* _confirmField;
    QLabel* _emailStatusLabel;
    QStackedWidget* _steps;
    ProgressButton* _mainButton;
    QLabel* _stepCircles[2];
    QLabel* _stepCaptions[2];
    QWidget* _stepLine;

    std::uint64_t _emailTimer = 0;
    std::uint64_t _emailGeneration = 0;
    int _emailChecksStarted = 0;
    int _emailChecksFinished = 0;
    std::optional<QString> _emailStatus;
    QColor _emailStatusColor;
};

} // namespace nelvik::app
