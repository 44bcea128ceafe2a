/*
 * Builds the content of the about dialog: four word-wrapped plain-text labels over a right-aligned
 * flat close button. open() places this content in a ModalDialog no wider than 400 px. kVersion is
 * the same constant the settings page shows in its "О приложении" entry.
 */
#include "screens/settings/about_dialog.h"

#include "toolkit/modal_dialog.h"
#include "toolkit/theme_styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace nelvik::app {

AboutDialog::AboutDialog(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("aboutDialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(10);
    // Each label is plain text, so its words are never read as markup. It gets an object name so
    // it can be found by name, and its braced colour names go through ThemeStyles::setStyleSheet.
    auto add = [&](const QString& text, const QString& style, const char* name) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setWordWrap(true);
        l->setTextFormat(Qt::PlainText);
        ThemeStyles::setStyleSheet(l, style);
        column->addWidget(l);
    };
    add(QStringLiteral("О приложении"), QStringLiteral("color: {onSurface}; font-size: 18px; font-weight: 600;"), "aboutTitle");
    add(QStringLiteral("Nelvik Messenger"), QStringLiteral("color: {onSurface}; font-size: 15px; font-weight: 600;"), "aboutName");
    add(QStringLiteral("Версия ") + QString::fromLatin1(kVersion), QStringLiteral("color: {secondaryText}; font-size: 14px;"),
        "aboutVersion");
    add(QStringLiteral("Защищённый мессенджер с end-to-end шифрованием"),
        QStringLiteral("color: {mutedText}; font-size: 14px;"), "aboutText");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setFlat(true);
    close->setCursor(Qt::PointingHandCursor);
    ThemeStyles::setStyleSheet(close, QStringLiteral("QPushButton#closeButton { color: {accentText}; background: transparent;"
                                                     " border: none; padding: 8px 12px; font-size: 14px; font-weight: 600; }"));
    // Ends the ModalDialog that holds this content with an empty result. If no dialog holds it,
    // the click does nothing.
    connect(close, &QPushButton::clicked, this, [this] {
        if (auto* dialog = ModalDialog::of(this))
            dialog->done(QVariant());
    });
    buttons->addWidget(close);
    column->addLayout(buttons);
}

ModalDialog* AboutDialog::open(QWidget* context)
{
    ModalDialogOptions options;
    options.maxWidth = 400;
    // The content is created without a parent and passed with the width limit to
    // ModalDialog::open. The dialog that call returns goes back to the caller.
    return ModalDialog::open(context, new AboutDialog, options);
}

} // namespace nelvik::app
