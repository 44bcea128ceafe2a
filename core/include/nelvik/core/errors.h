#pragma once
// The error type of our own code. Its text form, wherever an error is logged or shown,
// is "Exception: " followed by the message.

#include <QString>

#include <exception>
#include <stdexcept>

namespace nelvik {

class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()), _message(message) {}
    const QString& message() const noexcept { return _message; }
    QString text() const { return QStringLiteral("Exception: ") + _message; }

private:
    QString _message;
};

// The text form of any exception: "Exception: <message>" for ours and for std::exception.
QString errorText(std::exception_ptr error);
QString errorText(const std::exception& error);

} // namespace nelvik
