#pragma once
// An error answer in the form the hosted services give (status plus JSON body). Thrown by
// the services and turned into the HTTP answer in one place.

#include <QJsonObject>
#include <QString>

#include <stdexcept>

namespace nelvik::devserver {

class ApiError : public std::runtime_error {
public:
    ApiError(int status, QJsonObject body)
        : std::runtime_error(QJsonValue(body.value(QStringLiteral("message"))).toString().toStdString()),
          _status(status), _body(std::move(body)) {}

    // The REST form: code, message, details, hint.
    static ApiError rest(int status, const QString& code, const QString& message,
                         const QString& details = {}, const QString& hint = {})
    {
        return ApiError(status, QJsonObject{{"code", code}, {"message", message},
                                            {"details", details.isNull() ? QJsonValue() : QJsonValue(details)},
                                            {"hint", hint.isNull() ? QJsonValue() : QJsonValue(hint)}});
    }
    // The auth form: numeric code, error_code, msg.
    static ApiError auth(int status, const QString& errorCode, const QString& message)
    {
        return ApiError(status, QJsonObject{{"code", status}, {"error_code", errorCode}, {"msg", message}});
    }
    // The storage form: statusCode as text, error, message.
    static ApiError storage(int status, const QString& error, const QString& message)
    {
        return ApiError(status, QJsonObject{{"statusCode", QString::number(status)}, {"error", error},
                                            {"message", message}});
    }

    int status() const { return _status; }
    const QJsonObject& body() const { return _body; }

private:
    int _status;
    QJsonObject _body;
};

} // namespace nelvik::devserver
