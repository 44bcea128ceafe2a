/*
 * Asks for a tag, looks it up in the users table and then replaces the whole navigation stack. A
 * matching row leads to the sign-in screen and no row leads to the registration screen. The
 * button, the Enter key and any caller all run the lookup through nextStep, which _busy keeps to
 * one run at a time. setBusy mirrors that flag on the button, which is disabled while busy.
 */
#include "screens/auth/auth_screen.h"

#include "screens/auth/account_ui.h"
#include "screens/auth/auth_logging.h"
#include "screens/auth/auth_widgets.h"
#include "screens/auth/login_screen.h"
#include "screens/auth/progress_button.h"
#include "screens/auth/register_screen.h"

#include "models/backend_schema.h"
#include "nelvik/backend/backend_client.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/guard.h"

#include <QLabel>
#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>

namespace nelvik::app {

namespace users = schema::users;

AuthScreen::AuthScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AuthScreen"));
    QVBoxLayout* column = AuthWidgets::screenColumn(this, AuthWidgets::titleBar(AccountIcons::Glyph::At, nullptr, this));
    column->addSpacing(24);
    column->addWidget(AuthWidgets::heading(QStringLiteral("Welcome to Nelvik"),
                                           QStringLiteral("Войдите или создайте аккаунт"), this));
    column->addSpacing(24);

    _tagField = new QLineEdit(this);
    _tagField->setObjectName(QStringLiteral("tagField"));
    column->addWidget(AuthWidgets::inputRow(AccountIcons::Glyph::At, _tagField,
                                            QStringLiteral("Введите имя пользователя"), nullptr, this));
    column->addSpacing(8);

    _continueButton = new ProgressButton(QStringLiteral("Продолжить"), false, this);
    _continueButton->setObjectName(QStringLiteral("continueButton"));
    // The task is detached, so the click returns at once while the coroutine runs on past its
    // suspensions.
    connect(_continueButton, &QPushButton::clicked, this, [this] { nextStep().detach(); });
    // Enter presses the button (which does nothing while it is busy).
    connect(_tagField, &QLineEdit::returnPressed, _continueButton, &QPushButton::click);
    column->addWidget(_continueButton);
    column->addStretch(1);
}

void AuthScreen::setBusy(bool busy)
{
    _busy = busy;
    _continueButton->setBusy(busy);
}

Task<void> AuthScreen::nextStep()
{
    if (_busy)
        co_return;
    // After each await the coroutine touches the screen only while `guard` tests true.
    Guard guard(this);
    const QString tag = _tagField->text().trimmed();
    // An empty or all-space tag stops here with a hint and never sets the busy state.
    if (tag.isEmpty()) {
        AccountUi::showSnackBar(this, QStringLiteral("Введите тег"));
        co_return;
    }
    setBusy(true);
    try {
        // Matched exactly as typed: letter case and a leading at-sign are part of the tag.
        const std::optional<QJsonObject> row = co_await backend::BackendClient::instance()
                                                   .from(QString::fromLatin1(users::kTable))
                                                   .select(QStringLiteral("*"))
                                                   .eq(QString::fromLatin1(users::kTag), tag)
                                                   .maybeSingle();
        if (guard) {
            // Only the presence of a row decides the next screen; its contents are not used here.
            if (row)
                AccountUi::replaceStack(this, new LoginScreen(tag));
            else
                AccountUi::replaceStack(this, new RegisterScreen(tag));
        }
    } catch (const std::exception& error) {
        // A failure keeps this screen in place. The text is logged and, if the screen remains,
        // also shown in the snack bar.
        const QString text = QStringLiteral("Ошибка: ") + errorText(error);
        qCDebug(lcAuthScreens).noquote() << text;
        if (guard)
            AccountUi::showSnackBar(this, text);
    }
    // Reached after both success and failure, so busy is cleared on every path that set it.
    if (guard)
        setBusy(false);
}

void AuthScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Focus moves to the tag field only when the keyboard is not already inside this screen, or is
    // on nothing at all, so a field the user picked keeps it.
    if (!isAncestorOf(QApplication::focusWidget()))
        _tagField->setFocus(Qt::OtherFocusReason);
}

} // namespace nelvik::app
