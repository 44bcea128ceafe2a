/*
 * Shows a reply's quoted text in a modal dialog: a title, the author when one is given, the
 * word-wrapped text and a Закрыть button. The widgets are styled in place with fixed colours, and
 * the dialog's background is passed through ModalDialogOptions. The dialog closes only through
 * done(), which the button calls.
 */
#include "screens/chat/dialogs/quote_dialog.h"

#include "toolkit/modal_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace nelvik::app {

void QuoteDialog::open(QWidget* context, const QString& author, const QString& text)
{
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("quoteDialog"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 12);
    auto* title = new QLabel(QStringLiteral("Оригинал ответа"), content);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 18px; font-weight: 600;"));
    column->addWidget(title);
    // An empty author adds no label, so the text sits right under the title.
    if (!author.isEmpty()) {
        auto* who = new QLabel(author, content);
        who->setObjectName(QStringLiteral("quoteAuthor"));
        who->setStyleSheet(QStringLiteral("color: #1A73E8; font-size: 13px; font-weight: 600;"));
        column->addWidget(who);
    }
    auto* body = new QLabel(text, content);
    body->setObjectName(QStringLiteral("quoteText"));
    // Word wrap lets a long quote break onto further lines instead of widening the dialog to its
    // full length.
    body->setWordWrap(true);
    body->setStyleSheet(QStringLiteral("color: #E0E0E0; font-size: 14px;"));
    column->addWidget(body);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), content);
    close->setObjectName(QStringLiteral("quoteClose"));
    close->setStyleSheet(QStringLiteral("QPushButton { color: #1A73E8; background: transparent; border: none; padding: 8px; }"));
    column->addWidget(close, 0, Qt::AlignRight);
    ModalDialogOptions options;
    options.background = QColor::fromRgba(0xFF1A1A1A);
    ModalDialog* dialog = ModalDialog::open(context, content, options);
    // With the dialog as context object, the connection ends when the dialog is destroyed.
    QObject::connect(close, &QPushButton::clicked, dialog, [dialog] { dialog->done(); });
}

} // namespace nelvik::app
