#pragma once
// "Оригинал ответа": the quote of a reply whose message cannot be shown in the list.

#include <QString>

class QWidget;

namespace nelvik::app {

class QuoteDialog {
public:
    QuoteDialog() = delete;
    // `author` is empty when the quote names none.
    static void open(QWidget* context, const QString& author, const QString& text);
};

} // namespace nelvik::app
