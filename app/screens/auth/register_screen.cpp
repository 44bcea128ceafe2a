/*
 * Builds the two-step registration form for one tag and drives it: the constructor lays out a step
 * indicator, two stacked pages and one main button, whose clicks go to nextStep. nextStep checks
 * the visible page, then either calls showStep(2) or starts registerUser. Each edit of the e-mail
 * field starts a delayed lookup (onEmailChanged, then runEmailCheck, then checkEmailExists). A
 * generation counter makes sure only the answer for the latest text is shown. registerUser runs as
 * a detached coroutine, blocked from running twice by _registering: e-mail check, backend sign-up
 * or sign-in, invite code, users row, stored identity, then the home screen.
 */
#include "screens/auth/register_screen.h"

#include "screens/auth/account_ui.h"
#include "screens/auth/auth_logging.h"
#include "screens/auth/auth_screen.h"
#include "screens/auth/auth_widgets.h"
#include "screens/auth/login_screen.h"
#include "screens/auth/progress_button.h"
#include "screens/home/home_screen.h"

#include "models/backend_schema.h"
#include "models/timestamp.h"
#include "nelvik/backend/backend_client.h"
#include "nelvik/core/clock.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/guard.h"
#include "services/auth_service.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QApplication>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace nelvik::app {

namespace users = schema::users;

namespace {

// Status-line colours: grey while a lookup waits or runs, red for a taken address, green for a
// free one.
const QColor kStatusGrey(0x9E, 0x9E, 0x9E);
const QColor kStatusRed(0xE5, 0x39, 0x35);
const QColor kStatusGreen(0x43, 0xA0, 0x47);
// Colours of the circles, captions and connecting line, for steps reached and steps not yet
// reached.
const QColor kStepPurple(0x7E, 0x57, 0xC2);
const QColor kStepGrey(0x42, 0x42, 0x42);
// Quiet time after the last change before the e-mail lookup runs; every change starts the wait
// again.
constexpr int kEmailCheckDelayMs = 500;

// The schema's Latin-1 table name, converted to the QString the query builder takes.
QString usersTable() { return QString::fromLatin1(users::kTable); }

// Creates an empty line edit with an object name, so findChild or a style sheet can reach it by
// that name.
QLineEdit* field(const char* objectName, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(objectName));
    return edit;
}

} // namespace

// Makes generateInviteCode the default code source; setInviteCodeGenerator can replace it later.
RegisterScreen::RegisterScreen(QString tag, QWidget* parent)
    : QWidget(parent), _tag(std::move(tag)), _generateCode(&RegisterScreen::generateInviteCode)
{
    setObjectName(QStringLiteral("RegisterScreen"));
    // titleBar fills this in through the pointer argument, and the connect below needs it set.
    QPushButton* back = nullptr;
    QVBoxLayout* column =
        AuthWidgets::screenColumn(this, AuthWidgets::titleBar(AccountIcons::Glyph::PersonAdd, &back, this));
    connect(back, &QPushButton::clicked, this, &RegisterScreen::previousStep);

    column->addSpacing(8);
    column->addWidget(AuthWidgets::heading(QStringLiteral("Создать аккаунт"),
                                           QStringLiteral("Настройте ваш профиль и безопасность"), this));
    column->addSpacing(12);

    // Step indicator: two numbered circles with captions and the line between them.
    auto* indicator = new QWidget(this);
    auto* indicatorRow = new QHBoxLayout(indicator);
    indicatorRow->setContentsMargins(0, 0, 0, 0);
    const QString captions[2] = {QStringLiteral("Профиль"), QStringLiteral("Безопасность")};
    // Adds circle 1, then the line, then circle 2, so the row reads left to right; the line's cell
    // has stretch 1 and takes the spare width.
    for (int i = 0; i < 2; ++i) {
        auto* cell = new QWidget(indicator);
        auto* cellColumn = new QVBoxLayout(cell);
        cellColumn->setContentsMargins(0, 0, 0, 0);
        cellColumn->setSpacing(4);
        _stepCircles[i] = new QLabel(QString::number(i + 1), cell);
        _stepCircles[i]->setObjectName(QStringLiteral("stepCircle%1").arg(i + 1));
        _stepCircles[i]->setFixedSize(32, 32);
        _stepCircles[i]->setAlignment(Qt::AlignCenter);
        _stepCaptions[i] = new QLabel(captions[i], cell);
        _stepCaptions[i]->setAlignment(Qt::AlignCenter);
        cellColumn->addWidget(_stepCircles[i], 0, Qt::AlignHCenter);
        cellColumn->addWidget(_stepCaptions[i], 0, Qt::AlignHCenter);
        indicatorRow->addWidget(cell);
        if (i == 0) {
            // The line runs level with the circles' centres.
            auto* lineCell = new QWidget(indicator);
            auto* lineColumn = new QVBoxLayout(lineCell);
            // A top margin of 15 and a 3-pixel line cover rows 15 to 17, centred on row 16, the
            // middle of the 32-pixel circles.
            lineColumn->setContentsMargins(4, 15, 4, 0);
            _stepLine = new QFrame(lineCell);
            _stepLine->setFixedHeight(3);
            // Without background filling, the Window colour that showStep sets in the palette
            // would not be painted.
            _stepLine->setAutoFillBackground(true);
            lineColumn->addWidget(_stepLine);
            lineColumn->addStretch(1);
            indicatorRow->addWidget(lineCell, 1);
        }
    }
    column->addWidget(indicator);
    column->addSpacing(8);

    // Page order matters: showStep shows step n at index n - 1, so the profile page must be added
    // first.
    _steps = new QStackedWidget(this);
    // Step 1.
    auto* profile = new QWidget(_steps);
    auto* profileColumn = new QVBoxLayout(profile);
    profileColumn->setContentsMargins(0, 0, 0, 0);
    profileColumn->setSpacing(8);
    _nameField = field("nameField", profile);
    profileColumn->addWidget(AuthWidgets::fieldLabel(QStringLiteral("ИМЯ ДЛЯ ОТОБРАЖЕНИЯ *"), profile));
    profileColumn->addWidget(AuthWidgets::inputRow(AccountIcons::Glyph::Person, _nameField,
                                                   QStringLiteral("Как другие будут вас видеть"), nullptr, profile));
    _emailField = field("emailField", profile);
    _emailField->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    profileColumn->addWidget(AuthWidgets::fieldLabel(QStringLiteral("EMAIL *"), profile));
    profileColumn->addWidget(AuthWidgets::inputRow(AccountIcons::Glyph::Mail, _emailField,
                                                   QStringLiteral("example@mail.com"), nullptr, profile));
    // Stays hidden until setEmailStatus gives it text.
    _emailStatusLabel = new QLabel(profile);
    _emailStatusLabel->setObjectName(QStringLiteral("emailStatus"));
    _emailStatusLabel->hide();
    profileColumn->addWidget(_emailStatusLabel);
    _phoneField = field("phoneField", profile);
    _phoneField->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    profileColumn->addWidget(AuthWidgets::fieldLabel(QStringLiteral("НОМЕР ТЕЛЕФОНА *"), profile));
    profileColumn->addWidget(AuthWidgets::inputRow(AccountIcons::Glyph::Phone, _phoneField,
                                                   QStringLiteral("+7 (999) 123-45-67"), nullptr, profile));
    profileColumn->addStretch(1);
    _steps->addWidget(profile);

    // Step 2: both fields always masked, no toggle.
    auto* security = new QWidget(_steps);
    auto* securityColumn = new QVBoxLayout(security);
    securityColumn->setContentsMargins(0, 0, 0, 0);
    securityColumn->setSpacing(8);
    _passwordField = field("passwordField", security);
    _passwordField->setEchoMode(QLineEdit::Password);
    securityColumn->addWidget(AuthWidgets::fieldLabel(QStringLiteral("ПАРОЛЬ *"), security));
    securityColumn->addWidget(AuthWidgets::inputRow(AccountIcons::Glyph::Lock, _passwordField,
                                                    QStringLiteral("Минимум 6 символов"), nullptr, security));
    _confirmField = field("confirmField", security);
    _confirmField->setEchoMode(QLineEdit::Password);
    securityColumn->addWidget(AuthWidgets::fieldLabel(QStringLiteral("ПОДТВЕРДИТЕ ПАРОЛЬ *"), security));
    securityColumn->addWidget(AuthWidgets::inputRow(AccountIcons::Glyph::Lock, _confirmField,
                                                    QStringLiteral("Повторите пароль"), nullptr, security));
    securityColumn->addStretch(1);
    _steps->addWidget(security);
    column->addWidget(_steps);

    // Starts with the arrow and the "Далее" label; showStep changes the label for each step.
    _mainButton = new ProgressButton(QStringLiteral("Далее"), true, this);
    _mainButton->setObjectName(QStringLiteral("mainButton"));
    connect(_mainButton, &QPushButton::clicked, this, &RegisterScreen::nextStep);
    // Enter in the password moves on to its confirmation; in every other field it presses the
    // main button, as a desktop form does.
    connect(_passwordField, &QLineEdit::returnPressed, _confirmField, [this] { _confirmField->setFocus(); });
    for (QLineEdit* edit : {_nameField, _emailField, _phoneField, _confirmField})
        connect(edit, &QLineEdit::returnPressed, _mainButton, &QPushButton::click);
    column->addWidget(_mainButton);
    auto* other = AuthWidgets::link(QStringLiteral("Использовать другой тег"), this);
    other->setObjectName(QStringLiteral("otherTagLink"));
    connect(other, &QPushButton::clicked, this, &RegisterScreen::goBackToAuth);
    column->addWidget(other, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // Connected once the fields exist; every text change, setText included, restarts the lookup.
    connect(_emailField, &QLineEdit::textChanged, this, &RegisterScreen::onEmailChanged);
    // Sets the indicator colours and the button label, which the construction above leaves unset.
    showStep(1);
}

RegisterScreen::~RegisterScreen()
{
    // Cancels a wait still pending, so its callback, which captures this, never runs for a
    // destroyed screen.
    if (_emailTimer)
        Clock::instance().cancel(_emailTimer);
}

void RegisterScreen::showStep(int step)
{
    // Step 1 colours only the first circle and caption; step 2 makes reached true for i = 0 and i
    // = 1 and also colours the line.
    _step = step;
    _steps->setCurrentIndex(step - 1);
    _mainButton->setLabel(step == 1 ? QStringLiteral("Далее") : QStringLiteral("Завершить"));
    for (int i = 0; i < 2; ++i) {
        const bool reached = step >= i + 1;
        _stepCircles[i]->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: 16px; "
                                                      "font-weight: bold; }")
                                           .arg((reached ? kStepPurple : kStepGrey).name()));
        // HexArgb keeps the alpha of the muted text colour; plain name() would drop it.
        _stepCaptions[i]->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 12px; }")
                                            .arg((reached ? kStepPurple : AuthWidgets::mutedText(this)).name(QColor::HexArgb)));
    }
    QPalette linePalette = _stepLine->palette();
    linePalette.setColor(QPalette::Window, step == 2 ? kStepPurple : kStepGrey);
    _stepLine->setPalette(linePalette);
}

bool RegisterScreen::isValidEmail(const QString& address)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral(R"([^@\s]+@[^@\s]+\.[^@\s]+)")),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(address).hasMatch();
}

QString RegisterScreen::literalLikePattern(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size() + 4);
    for (const QChar c : text) {
        // The star is handled before the escaping below, so the "_" written in its place stays
        // unescaped and matches any one character.
        if (c == QLatin1Char('*')) {
            escaped += QLatin1Char('_');
            continue;
        }
        // "%" matches any run, "_" one character, "\" escapes.
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

Task<bool> RegisterScreen::checkEmailExists(QString address)
{
    // Trimmed and lowered so that the pattern and the comparison below agree; empty input counts
    // as free without asking the backend.
    const QString lowered = address.trimmed().toLower();
    if (lowered.isEmpty())
        co_return false;
    const QString pattern = literalLikePattern(lowered);
    if (!lowered.contains(QLatin1Char('*'))) {
        // At most one row is asked for: two rows that differ only in letter case both match and
        // must still count as "taken", not fail the check.
        const QJsonArray rows = co_await backend::BackendClient::instance()
                                    .from(usersTable())
                                    .select(QString::fromLatin1(users::kId))
                                    .ilike(QString::fromLatin1(users::kEmail), pattern)
                                    .limit(1)
                                    .execute();
        co_return !rows.isEmpty();
    }
    // The pattern also matches addresses with another character in place of a "*".
    const QJsonArray rows = co_await backend::BackendClient::instance()
                                .from(usersTable())
                                .select(QStringLiteral("id,email"))
                                .ilike(QString::fromLatin1(users::kEmail), pattern)
                                .execute();
    for (const QJsonValue& row : rows)
        if (row.toObject().value(QString::fromLatin1(users::kEmail)).toString().toLower() == lowered)
            co_return true;
    co_return false;
}

void RegisterScreen::setEmailStatus(std::optional<QString> text, QColor color)
{
    // The colour is reset to an invalid QColor whenever there is no text, so emailStatusColor()
    // never reports an old colour.
    _emailStatus = std::move(text);
    _emailStatusColor = _emailStatus ? color : QColor();
    if (!_emailStatus) {
        _emailStatusLabel->hide();
        return;
    }
    _emailStatusLabel->setText(*_emailStatus);
    _emailStatusLabel->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 12px; padding-left: 14px; }")
                                         .arg(color.name()));
    _emailStatusLabel->show();
}

void RegisterScreen::onEmailChanged()
{
    // A wait still pending is dropped, so only the last text typed within 500 ms reaches the
    // backend.
    if (_emailTimer) {
        Clock::instance().cancel(_emailTimer);
        _emailTimer = 0;
    }
    // A newer text makes the answer of a lookup still in flight stale: it is not shown.
    const std::uint64_t generation = ++_emailGeneration;
    const QString address = _emailField->text().trimmed();
    if (address.isEmpty() || !isValidEmail(address)) {
        setEmailStatus(std::nullopt, {});
        return;
    }
    // Shown at once, before the wait, and kept until the lookup answers or fails.
    setEmailStatus(QStringLiteral("Проверяем..."), kStatusGrey);
    _emailTimer = Clock::instance().singleShot(kEmailCheckDelayMs, this, [this, address, generation] {
        // Cleared first, so neither the destructor nor the next change cancels a timer that has
        // already fired.
        _emailTimer = 0;
        runEmailCheck(address, generation).detach();
    });
}

Task<void> RegisterScreen::runEmailCheck(QString address, std::uint64_t generation)
{
    // The guard is tested after the await, before any member is touched; when it is false, nothing
    // is counted as finished.
    Guard guard(this);
    ++_emailChecksStarted;
    try {
        const bool taken = co_await checkEmailExists(address);
        if (!guard)
            co_return;
        ++_emailChecksFinished;
        // A newer text has arrived since this lookup was scheduled, so its answer would be out of
        // date.
        if (generation != _emailGeneration)
            co_return;
        if (taken)
            setEmailStatus(QStringLiteral("Занято"), kStatusRed);
        else
            setEmailStatus(QStringLiteral("Свободно"), kStatusGreen);
    } catch (const std::exception& error) {
        // The status line keeps its last text.
        qCDebug(lcAuthScreens).noquote() << QStringLiteral("Проверка email не удалась: ") + errorText(error);
        // Counted only while the screen exists, matching the early return above.
        if (guard)
            ++_emailChecksFinished;
    }
}

void RegisterScreen::nextStep()
{
    if (_step == 1) {
        const QString name = _nameField->text().trimmed();
        const QString email = _emailField->text().trimmed();
        const QString phone = _phoneField->text().trimmed();
        const char* problem = nullptr;
        // Checks run in order and only the first problem is shown. The phone check counts
        // characters after trimming, separators included: "+7 999" (6) fails and "+7 (999)
        // 123-45-67" (18) passes.
        if (name.isEmpty())
            problem = "Введите имя для отображения";
        else if (email.isEmpty())
            problem = "Введите email";
        else if (!isValidEmail(email))
            problem = "Введите корректный email";
        else if (phone.isEmpty())
            problem = "Введите номер телефона";
        else if (phone.size() < 10)
            problem = "Введите корректный номер телефона";
        if (problem) {
            AccountUi::toastError(this, QString::fromUtf8(problem));
            return;
        }
        showStep(2);
        // Once the step is drawn.
        Clock::instance().singleShot(0, this, [this] { _passwordField->setFocus(); });
        return;
    }

    // Leading and trailing spaces are dropped here and in registerUser alike, so these checks see
    // the same text that is later hashed.
    const QString password = _passwordField->text().trimmed();
    const QString confirmation = _confirmField->text().trimmed();
    const char* problem = nullptr;
    if (password.isEmpty())
        problem = "Введите пароль";
    else if (password.size() < 6)
        problem = "Пароль должен быть не менее 6 символов";
    else if (password != confirmation)
        problem = "Пароли не совпадают";
    if (problem) {
        AccountUi::toastError(this, QString::fromUtf8(problem));
        return;
    }
    // Detached: nobody awaits it, and registerUser itself ignores presses while a run is active.
    registerUser().detach();
}

void RegisterScreen::previousStep()
{
    // Step 2 goes back to step 1 and keeps what was typed; from step 1 the screen is left.
    if (_step == 2)
        showStep(1);
    else
        goBackToAuth();
}

void RegisterScreen::goBackToAuth()
{
    // Pops back when there is a screen below on the stack; otherwise a new AuthScreen takes this
    // screen's place.
    if (AccountUi::canPop(this))
        AccountUi::pop(this);
    else
        AccountUi::replace(this, new AuthScreen);
}

QString RegisterScreen::generateInviteCode()
{
    // A new generator for each code. bounded(26) gives an index from 0 to 25 into the letters,
    // bounded(10) a digit from 0 to 9, for codes such as "KQZ40517".
    QRandomGenerator random = QRandomGenerator::securelySeeded();
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    QString code;
    code.reserve(8);
    for (int i = 0; i < 3; ++i)
        code += letters.at(random.bounded(26));
    for (int i = 0; i < 5; ++i)
        code += QChar(u'0' + random.bounded(10));
    return code;
}

Task<QString> RegisterScreen::generateUniqueInviteCode()
{
    // Uses the generator the screen holds at call time, so one set through setInviteCodeGenerator
    // applies.
    return uniqueInviteCode(_generateCode);
}

Task<QString> RegisterScreen::uniqueInviteCode(std::function<QString()> generate)
{
    // Draws again until a code has no users row, that is, until maybeSingle returns no object;
    // each draw costs one backend round trip.
    while (true) {
        const QString code = generate();
        const std::optional<QJsonObject> row = co_await backend::BackendClient::instance()
                                                   .from(usersTable())
                                                   .select(QString::fromLatin1(users::kId))
                                                   .eq(QString::fromLatin1(users::kInviteCode), code)
                                                   .maybeSingle();
        if (!row)
            co_return code;
    }
}

Task<QJsonObject> RegisterScreen::saveUserProfile(QString name, QString email, QString inviteCode,
                                                  QString passwordHash, QString phone, QString tag)
{
    auto& client = backend::BackendClient::instance();
    // Looks the tag up again just before the insert; a row found raises an Error, which
    // registerUser shows as a toast.
    const std::optional<QJsonObject> existing = co_await client.from(usersTable())
                                                    .select(QString::fromLatin1(users::kId))
                                                    .eq(QString::fromLatin1(users::kTag), tag)
                                                    .maybeSingle();
    // Registered by someone else since the tag screen looked: that row is left alone.
    if (existing)
        throw Error(QStringLiteral("Тег @%1 уже занят").arg(tag));
    const QJsonObject row{
        {QString::fromLatin1(users::kTag), tag},
        {QString::fromLatin1(users::kName), name},
        {QString::fromLatin1(users::kEmail), email},
        {QString::fromLatin1(users::kPhone), phone},
        {QString::fromLatin1(users::kPasswordHash), passwordHash},
        {QString::fromLatin1(users::kInviteCode), inviteCode},
        {QString::fromLatin1(users::kCreatedAt), Timestamp::now().toBackendString()},
    };
    // Inserts the row and reads it back with every column, so the caller gets the id the backend
    // assigned, which the row sent does not contain.
    co_return co_await client.from(usersTable()).insert(row).select(QStringLiteral("*")).single();
}

Task<void> RegisterScreen::registerUser()
{
    // Two runs at once could insert two rows with one tag; a press while one runs starts nothing.
    if (_registering)
        co_return;
    // Set before the first await; finish() clears it, but only while the screen still exists.
    _registering = true;
    Guard guard(this);
    // The fields are read once, before any await, so later edits do not change what gets
    // registered.
    const QString name = _nameField->text().trimmed();
    const QString email = _emailField->text().trimmed();
    const QString phone = _phoneField->text().trimmed();
    const QString password = _passwordField->text().trimmed();
    const QString tag = _tag.trimmed();
    // The registration owns what it needs: the screen may be closed at any co_await below.
    const std::function<QString()> generateCode = _generateCode;
    // Captures guard by reference and is called on each exit path, so the flag is reset once per
    // run.
    auto finish = [&] {
        if (guard)
            _registering = false;
    };

    try {
        // Awaited into a variable: GCC 12 miscompiles co_await inside an if condition.
        const bool emailTaken = co_await checkEmailExists(email);
        // An address already in users stops the run here, before any backend account is created.
        if (emailTaken) {
            if (guard)
                AccountUi::toastError(this, QStringLiteral("Такая почта уже зарегистрирована"));
            finish();
            co_return;
        }
    } catch (const std::exception& error) {
        // Stops without a message; another press tries again.
        qCDebug(lcAuthScreens).noquote() << QStringLiteral("Проверка email не удалась: ") + errorText(error);
        finish();
        co_return;
    }

    try {
        AuthService auth;
        bool existingAccount = false;
        QString signUpError;
        // A sign-up failure is caught here so it can be sorted: error text containing "already" or
        // "registered", in any letter case, means the e-mail already has an account.
        try {
            co_await auth.signUpWithEmail(email, password);
        } catch (const std::exception& error) {
            signUpError = errorText(error);
            const QString lowered = signUpError.toLower();
            existingAccount = lowered.contains(QLatin1String("already")) || lowered.contains(QLatin1String("registered"));
        }
        if (existingAccount) {
            if (guard)
                AccountUi::toastError(this, QStringLiteral("Такая почта уже зарегистрирована"));
            finish();
            co_return;
        }
        // Any other sign-up failure falls back to signing in with the same credentials; if that
        // also throws, the outer catch shows the error.
        if (!signUpError.isNull()) {
            qCDebug(lcAuthScreens).noquote() << QStringLiteral("⚠️ Регистрация в Auth не удалась, пробуем войти: ") + signUpError;
            co_await auth.signInWithEmail(email, password);
        }

        // Hashed with the login screen's function, so a later login compares the same digest.
        const QString digest = LoginScreen::hashPassword(password);
        // Uses the copy made before the first await instead of _generateCode, because the screen
        // may be gone by now.
        const QString inviteCode = co_await uniqueInviteCode(generateCode);
        const QJsonObject saved = co_await saveUserProfile(name, email, inviteCode, digest, phone, tag);
        // toVariant().toString() gives the id as text whether the backend returned it as a number
        // or as a string.
        co_await auth.saveUser(tag, saved.value(QString::fromLatin1(users::kId)).toVariant().toString());
        if (guard)
            AccountUi::replace(this, new HomeScreen);
    } catch (const std::exception& error) {
        if (guard)
            AccountUi::toastError(this, QStringLiteral("Ошибка регистрации: ") + errorText(error));
    }
    // Also reached after the outer catch, so the flag is cleared after an error too.
    finish();
}

void RegisterScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // focusWidget() may be null, and isAncestorOf then returns false, so the name field takes
    // focus; focus already inside the screen, such as in a step 2 field, is kept.
    if (!isAncestorOf(QApplication::focusWidget()))
        _nameField->setFocus(Qt::OtherFocusReason);
}

} // namespace nelvik::app
