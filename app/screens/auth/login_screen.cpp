/*
 * Signs in a tag that the tag screen found. The trimmed password is hashed and checked by looking
 * up the users row with that tag and digest. A backend session is then opened for the row's e-mail
 * address, and a derived address is written back when the row had none. Finally the row is saved
 * as the signed-in identity and the home screen replaces this one. login runs the whole chain as
 * one coroutine, kept to one run at a time by _busy. The back arrow, the close mark and the
 * other-tag link lead back to the tag screen.
 */
#include "screens/auth/login_screen.h"

#include "screens/auth/account_ui.h"
#include "screens/auth/auth_logging.h"
#include "screens/auth/auth_screen.h"
#include "screens/auth/auth_widgets.h"
#include "screens/auth/progress_button.h"
#include "screens/home/home_screen.h"

#include "models/backend_schema.h"
#include "nelvik/backend/backend_client.h"
#include "nelvik/core/awaitables.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/guard.h"
#include "nelvik/core/settings.h"
#include "services/auth_service.h"

#include <QCryptographicHash>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace nelvik::app {

namespace users = schema::users;

namespace {

// Builds the card naming the found account. The close mark is returned through `closeButton`,
// which must not be null because it is always written.
QWidget* accountCard(const QString& tag, QPushButton** closeButton, QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("accountCard"));
    QColor border = parent->palette().color(QPalette::WindowText);
    border.setAlphaF(0.15);
    card->setStyleSheet(QStringLiteral("QFrame#accountCard { background: %1; border: 1px solid %2; border-radius: 16px; }")
                            .arg(parent->palette().color(QPalette::Base).name(), border.name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 10, 12);
    row->setSpacing(12);
    auto* icon = new QLabel(card);
    icon->setFixedSize(40, 40);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(AccountIcons::pixmap(AccountIcons::Glyph::Person, 24, AuthWidgets::accent(parent),
                                         parent->devicePixelRatioF()));
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* tagLabel = new QLabel(QStringLiteral("@") + tag, card);
    tagLabel->setObjectName(QStringLiteral("accountTag"));
    // Plain text, so the tag is shown as typed and never read as rich text.
    tagLabel->setTextFormat(Qt::PlainText);
    QFont bold = tagLabel->font();
    bold.setPixelSize(16);
    bold.setBold(true);
    tagLabel->setFont(bold);
    auto* found = new QLabel(QStringLiteral("Аккаунт найден"), card);
    found->setStyleSheet(QStringLiteral("color: #43A047; font-size: 13px;"));
    texts->addWidget(tagLabel);
    texts->addWidget(found);
    row->addLayout(texts, 1);
    *closeButton = AuthWidgets::iconButton(AccountIcons::Glyph::Close, 32, card);
    (*closeButton)->setObjectName(QStringLiteral("closeButton"));
    row->addWidget(*closeButton);
    return card;
}

} // namespace

LoginScreen::LoginScreen(QString username, QWidget* parent) : QWidget(parent), _username(std::move(username))
{
    setObjectName(QStringLiteral("LoginScreen"));
    QPushButton* back = nullptr;
    QVBoxLayout* column =
        AuthWidgets::screenColumn(this, AuthWidgets::titleBar(AccountIcons::Glyph::LockOpen, &back, this));
    // `back` is set here because its address was passed to titleBar.
    connect(back, &QPushButton::clicked, this, &LoginScreen::goBackToAuth);

    column->addSpacing(16);
    column->addWidget(AuthWidgets::heading(QStringLiteral("С возвращением"),
                                           QStringLiteral("Введите пароль для входа"), this));
    column->addSpacing(16);
    QPushButton* close = nullptr;
    column->addWidget(accountCard(_username, &close, this));
    connect(close, &QPushButton::clicked, this, &LoginScreen::useAnotherTag);
    column->addSpacing(12);

    column->addWidget(AuthWidgets::fieldLabel(QStringLiteral("ПАРОЛЬ"), this));
    _passwordField = new QLineEdit(this);
    _passwordField->setObjectName(QStringLiteral("passwordField"));
    _eyeButton = AuthWidgets::iconButton(AccountIcons::Glyph::EyeOff, 36, this);
    _eyeButton->setObjectName(QStringLiteral("eyeButton"));
    connect(_eyeButton, &QPushButton::clicked, this, [this] { setPasswordShown(!_showPassword); });
    column->addWidget(AuthWidgets::inputRow(AccountIcons::Glyph::Lock, _passwordField, QStringLiteral("Введите пароль"),
                                            _eyeButton, this));
    // Called once the eye button exists, to set the hidden echo mode, the crossed-out eye and the
    // tooltip that the first toggle starts from.
    setPasswordShown(false);
    column->addSpacing(8);

    _loginButton = new ProgressButton(QStringLiteral("Войти"), true, this);
    _loginButton->setObjectName(QStringLiteral("loginButton"));
    connect(_loginButton, &QPushButton::clicked, this, [this] { login().detach(); });
    // Enter presses the button (which does nothing while it is busy).
    connect(_passwordField, &QLineEdit::returnPressed, _loginButton, &QPushButton::click);
    column->addWidget(_loginButton);

    auto* other = AuthWidgets::link(QStringLiteral("Использовать другой тег"), this);
    other->setObjectName(QStringLiteral("otherTagLink"));
    connect(other, &QPushButton::clicked, this, &LoginScreen::useAnotherTag);
    column->addWidget(other, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

QString LoginScreen::hashPassword(const QString& password)
{
    // toHex gives lowercase hex, so every digest is 64 characters. No salt is added, so one
    // password always gives one digest.
    return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex());
}

void LoginScreen::setBusy(bool busy)
{
    _busy = busy;
    _loginButton->setBusy(busy);
}

void LoginScreen::setPasswordShown(bool shown)
{
    _showPassword = shown;
    _passwordField->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    // Open while shown, crossed out while hidden.
    _eyeButton->setIcon(AccountIcons::icon(shown ? AccountIcons::Glyph::Eye : AccountIcons::Glyph::EyeOff,
                                           palette().color(QPalette::WindowText), 36));
    _eyeButton->setToolTip(shown ? QStringLiteral("Скрыть пароль") : QStringLiteral("Показать пароль"));
}

void LoginScreen::goBackToAuth()
{
    // The tag screen opens this one by replacing the whole stack, so then nothing lies beneath and
    // a fresh tag screen takes this page's place instead of a pop.
    if (AccountUi::canPop(this))
        AccountUi::pop(this);
    else
        AccountUi::replace(this, new AuthScreen);
}

void LoginScreen::useAnotherTag()
{
    // Always replaces and never pops, so any page beneath stays under the new tag screen.
    AccountUi::replace(this, new AuthScreen);
}

Task<void> LoginScreen::login()
{
    if (_busy)
        co_return;
    Guard guard(this);
    // An empty or all-space password stops with a warning and never sets busy.
    const QString password = _passwordField->text().trimmed();
    if (password.isEmpty()) {
        AccountUi::toastWarning(this, QStringLiteral("Введите пароль"));
        co_return;
    }
    setBusy(true);
    // A copy in the coroutine frame: later steps, some of which run without a guard test, use it
    // rather than a member of the screen.
    const QString tag = _username;

    // Lookup and the e-mail address.
    QJsonObject row;
    QString email;
    bool writeEmail = false;
    try {
        auto& client = backend::BackendClient::instance();
        // Filtering on both the tag and the digest means a wrong password and a missing tag give
        // the same empty result, and so the same wrong-password toast.
        const std::optional<QJsonObject> found = co_await client.from(QString::fromLatin1(users::kTable))
                                                     .select(QStringLiteral("*"))
                                                     .eq(QString::fromLatin1(users::kTag), tag)
                                                     .eq(QString::fromLatin1(users::kPasswordHash), hashPassword(password))
                                                     .maybeSingle();
        if (!guard)
            co_return;
        // Busy is cleared on each failure path separately, since there is no common exit that
        // clears it.
        if (!found) {
            AccountUi::toastError(this, QStringLiteral("Неверный пароль"));
            setBusy(false);
            co_return;
        }
        row = *found;
        email = row.value(QString::fromLatin1(users::kEmail)).toString();
        if (email.isEmpty()) {
            // A row without an address gets one of the installation's private domain. It is
            // written back only once the session exists: the row is the session's to change then.
            email = tag + QLatin1Char('@') + InstallationSettings::instance().require(QStringLiteral("mail_domain"));
            writeEmail = true;
        }
        qCDebug(lcAuthScreens).noquote() << QStringLiteral("📧 Email для входа: ") + email;
    } catch (const std::exception& error) {
        // Every lookup failure ends here, before any session exists, with busy cleared if the
        // screen remains.
        qCDebug(lcAuthScreens).noquote() << QStringLiteral("❌ Ошибка: ") + errorText(error);
        if (guard) {
            AccountUi::toastError(this, QStringLiteral("Ошибка: ") + errorText(error));
            setBusy(false);
        }
        co_return;
    }

    // Session, the derived address, then the stored identity.
    try {
        AuthService auth;
        // Signs in with the row's address, or the derived one, and the plain trimmed password, not
        // the digest.
        const std::optional<backend::Session> result = co_await auth.signInOrCreateAccount(email, password);
        // An empty result is turned into an error rather than carried on.
        if (!result)
            throw Error(QStringLiteral("Сессия не была создана"));
        qCDebug(lcAuthScreens).noquote() << QStringLiteral("✅ Сессия создана через email: ") + email;

        // A second check reads the session the client now holds, apart from the value just
        // returned.
        const std::optional<backend::Session> session = backend::BackendClient::instance().auth().currentSession();
        if (!session) {
            qCDebug(lcAuthScreens).noquote() << QStringLiteral("❌ СЕССИЯ НЕ СОЗДАНА!");
            if (guard) {
                AccountUi::toastError(this, QStringLiteral("Ошибка авторизации"));
                setBusy(false);
            }
            co_return;
        }
        qCDebug(lcAuthScreens).noquote() << QStringLiteral("✅ СЕССИЯ СОЗДАНА! Пользователь: ") + session->userId();

        // Only a derived address is written, and only after both session checks pass. The update
        // matches the row by tag alone.
        if (writeEmail) {
            try {
                // Built outside the awaited expression: GCC 12 cannot keep an initializer
                // list's array alive across a suspension.
                QJsonObject values;
                values.insert(QString::fromLatin1(users::kEmail), email);
                co_await backend::BackendClient::instance()
                    .from(QString::fromLatin1(users::kTable))
                    .update(values)
                    .eq(QString::fromLatin1(users::kTag), tag)
                    .execute();
                qCDebug(lcAuthScreens).noquote()
                    << QStringLiteral("✅ Добавлен email для ") + tag + QStringLiteral(": ") + email;
            } catch (const std::exception& error) {
                // Nothing is stored: the next attempt derives and writes the address again.
                qCDebug(lcAuthScreens).noquote() << QStringLiteral("❌ Ошибка: ") + errorText(error);
                if (guard) {
                    AccountUi::toastError(this, QStringLiteral("Ошибка: ") + errorText(error));
                    setBusy(false);
                }
                co_return;
            }
        }

        // The app's signed-in user is the users row, not the auth user.
        co_await auth.saveUser(tag, row.value(QString::fromLatin1(users::kId)).toVariant().toString());
    } catch (const std::exception& error) {
        // Any failure in the session steps, including saving the identity, is logged with its
        // detail but shown only as a generic message.
        qCDebug(lcAuthScreens).noquote() << QStringLiteral("❌ Ошибка создания сессии: ") + errorText(error);
        if (guard) {
            AccountUi::toastError(this, QStringLiteral("Не удалось создать сессию"));
            setBusy(false);
        }
        co_return;
    }

    // The session steps above run to the end even if the screen has gone; only the steps that
    // touch the screen wait for the guard.
    if (!guard)
        co_return;
    AccountUi::toastSuccess(this, QStringLiteral("Добро пожаловать, @") + tag);
    // The half-second pause lets the success toast be read. The screen may close during it, so the
    // guard is tested again.
    co_await delay(500);
    if (!guard)
        co_return;
    // Busy is never cleared on success, so the button stays disabled until the home screen
    // replaces this page.
    AccountUi::replace(this, new HomeScreen);
}

void LoginScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // As on the tag screen, focus is taken only when the keyboard is not already inside this
    // screen.
    if (!isAncestorOf(QApplication::focusWidget()))
        _passwordField->setFocus(Qt::OtherFocusReason);
}

} // namespace nelvik::app
