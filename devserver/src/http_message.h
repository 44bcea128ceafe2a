#pragma once
// One HTTP request and its answer, as the server's handlers see them.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

namespace nelvik::devserver {

struct HttpRequest {
    QByteArray method;
    QString path;                          // percent-decoded
    QByteArray rawPath;                    // as sent
    QString rawQuery;                      // as sent
    QList<QPair<QString, QString>> query;  // decoded ("+" is a space, as forms encode it)
    QHash<QByteArray, QByteArray> headers; // names in lower case; repeated headers joined with ", "
    QByteArray body;
    bool keepAlive = true;

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    QString queryValue(const QString& key) const
    {
        for (const auto& [k, v] : query)
            if (k == key)
                return v;
        return {};
    }
};

struct HttpResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // A large body is read piece by piece as the client takes it, instead of `body`: up to
    // `maxBytes` from `offset` on; an empty piece means it is gone, and the connection ends.
    std::function<QByteArray(qint64 offset, int maxBytes)> bodySource;
    qint64 bodySourceSize = 0;

    void addHeader(const QByteArray& name, const QByteArray& value) { headers.append(qMakePair(name, value)); }

    static HttpResponse json(int status, const QByteArray& body)
    {
        HttpResponse r;
        r.status = status;
        if (!body.isEmpty())
            r.addHeader("Content-Type", "application/json; charset=utf-8");
        r.body = body;
        return r;
    }
};

} // namespace nelvik::devserver
