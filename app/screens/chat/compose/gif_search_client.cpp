/*
 * Searches the GIF service for one page of results. requestUrl builds the GET address from the
 * installation settings, and search sends it through one shared network manager. A timer on Clock
 * and a cap on the download size bound the request. The status and network error are then turned
 * into nelvik::Error, or the body goes to parseAnswer. requestUrl and parseAnswer are static and
 * touch no network, so they can be used on their own.
 */
#include "screens/chat/compose/gif_search_client.h"

#include "nelvik/core/awaitables.h"
#include "nelvik/core/clock.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrlQuery>

#include <memory>

namespace nelvik::app {

GifSearchClient& GifSearchClient::instance()
{
    // Lives until the process ends, so a request always reaches its end (answer or time-out)
    // whatever screen asked for it.
    static auto* client = new GifSearchClient;
    return *client;
}

GifSearchClient::GifSearchClient(QObject* parent) : QObject(parent)
{
    // Redirects are followed, except ones that would lead from https to plain http.
    _network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

QUrl GifSearchClient::requestUrl(const QString& host, const QString& apiKey, const QString& query, int limit, int offset)
{
    // The setting is a host ("api.example.com") or an origin with its scheme (a local run).
    QUrl url(host.contains(QStringLiteral("://")) ? host : QStringLiteral("https://") + host);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        throw Error(QStringLiteral("Неверный адрес сервиса GIF"));
    // setPath replaces whatever path the setting held, so "host/base" becomes
    // "host/v1/gifs/search".
    url.setPath(QStringLiteral("/v1/gifs/search"));
    QUrlQuery params;
    params.addQueryItem(QStringLiteral("api_key"), apiKey);
    params.addQueryItem(QStringLiteral("q"), query);
    params.addQueryItem(QStringLiteral("limit"), QString::number(limit));
    params.addQueryItem(QStringLiteral("offset"), QString::number(offset));
    params.addQueryItem(QStringLiteral("rating"), QStringLiteral("g"));
    params.addQueryItem(QStringLiteral("lang"), QStringLiteral("ru"));
    // Every character that could end or split a parameter is encoded, spaces and '+' included.
    QString encoded;
    for (const auto& [key, value] : params.queryItems(QUrl::FullyDecoded)) {
        if (!encoded.isEmpty())
            encoded += QLatin1Char('&');
        // Keys are written as they stand and only values are percent-encoded. For example the
        // query "cat+dog ok" becomes q=cat%2Bdog%20ok.
        encoded += key + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    // StrictMode takes the already encoded text as it is instead of encoding it a second time.
    url.setQuery(encoded, QUrl::StrictMode);
    return url;
}

QStringList GifSearchClient::parseAnswer(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw Error(QStringLiteral("Неверный ответ сервиса GIF"));
    const QJsonValue data = document.object().value(QStringLiteral("data"));
    // A missing or null data field is an empty page, not an error; data of any other non-array
    // kind throws.
    if (data.isUndefined() || data.isNull())
        return {};
    if (!data.isArray())
        throw Error(QStringLiteral("Неверный ответ сервиса GIF"));
    QStringList urls;
    for (const QJsonValue& result : data.toArray()) {
        // toObject on a missing value gives an empty object, so a result missing any step of the
        // path yields undefined here and is skipped.
        const QJsonValue url = result.toObject().value(QStringLiteral("images")).toObject()
                                   .value(QStringLiteral("fixed_height")).toObject().value(QStringLiteral("url"));
        if (url.isString() && !url.toString().isEmpty())
            urls.append(url.toString());
    }
    return urls;
}

Task<QStringList> GifSearchClient::search(QString query, int limit, int offset)
{
    const InstallationSettings& settings = InstallationSettings::instance();
    // Both settings are read on every call, so a missing one throws before any request.
    const QUrl url = requestUrl(settings.require(QString::fromLatin1(InstallationSettings::kGifHost)),
                                settings.require(QString::fromLatin1(InstallationSettings::kGifApiKey)), query, limit,
                                offset);
    QNetworkRequest request(url);
    QPointer<QNetworkReply> reply = _network.get(request);
    // Shared between the timer and the coroutine, to tell an abort by the timer apart from other
    // aborts.
    auto timedOut = std::make_shared<bool>(false);
    // The reply is the timer's context, and the QPointer guards against a reply that is already
    // gone.
    const std::uint64_t timer = Clock::instance().singleShot(kTimeoutMs, reply, [reply, timedOut] {
        *timedOut = true;
        if (reply)
            reply->abort();
    });
    // A body past the cap is refused before it is all in memory.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply = reply.data()](qint64 received, qint64 total) {
        // total is -1 when the size is unknown, so then only the bytes received so far are
        // checked.
        if (received > kMaxAnswerBytes || total > kMaxAnswerBytes)
            reply->abort();
    });
    co_await finished(reply);
    // Stops the timer after an early finish so it cannot fire later.
    Clock::instance().cancel(timer);
    reply->deleteLater();
    // Checked first because the abort also leaves a network error, which would otherwise be
    // reported as a network failure.
    if (*timedOut)
        throw Error(QStringLiteral("Сервис GIF не ответил вовремя"));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // With no HTTP status at all, the failure is a network error.
    if (reply->error() != QNetworkReply::NoError && status == 0)
        throw Error(QStringLiteral("Ошибка сети: ") + reply->errorString());
    // Any status other than 200 is reported by its number, even when Qt also flags the reply with
    // an error.
    if (status != 200)
        throw Error(QStringLiteral("Giphy API error: ") + QString::number(status));
    // With status 200 an error can still remain, for example an abort at the size cap.
    if (reply->error() != QNetworkReply::NoError)
        throw Error(QStringLiteral("Ошибка сети: ") + reply->errorString());
    co_return parseAnswer(reply->readAll());
}

} // namespace nelvik::app
