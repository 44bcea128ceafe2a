/*
 * Serves a GIF search over four GIF files compiled in as Qt resources. search checks the API key
 * and paging, then matches query words against a 40-entry catalogue whose entry i is named
 * kNames[i % 4]. It builds URLs under the configured origin, and media returns the file for one of
 * those names or default.
 */
#include "gif_service.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// The GIFs are a resource of a static library, so they need registering once.
static void registerGifResources()
{
    Q_INIT_RESOURCE(gifs);
}

namespace nelvik::devserver {

namespace {

const QStringList kNames = {"spin", "blink", "pulse", "wave"};
// "funny" finds every entry; each of the names finds a quarter of them.
constexpr int kCatalogue = 40;

QJsonObject meta(int status, const char* msg) { return QJsonObject{{"status", status}, {"msg", msg}}; }

} // namespace

GifService::GifService(QString apiKey, QString origin) : _apiKey(std::move(apiKey)), _origin(std::move(origin))
{
    // A function-local static, so the resources are registered once however many services are
    // made.
    static const bool registered = (registerGifResources(), true);
    (void)registered;
}

QString GifService::defaultGifUrl() const { return _origin + QStringLiteral("/v1/gifs/media/default.gif"); }

HttpResponse GifService::search(const HttpRequest& request) const
{
    // Any key other than the configured one gets 401 before paging is looked at.
    if (request.queryValue(QStringLiteral("api_key")) != _apiKey)
        return HttpResponse::json(401, QJsonDocument(QJsonObject{{"meta", meta(401, "Unauthorized")},
                                                                 {"message", "Invalid authentication credentials"}})
                                           .toJson(QJsonDocument::Compact));
    bool ok = true;
    // limit defaults to 25 and offset to 0; text that is not a number, or a negative value, gives
    // 400.
    int limit = request.queryValue(QStringLiteral("limit")).isEmpty() ? 25 : request.queryValue(QStringLiteral("limit")).toInt(&ok);
    bool okOffset = true;
    const int offset = request.queryValue(QStringLiteral("offset")).isEmpty() ? 0 : request.queryValue(QStringLiteral("offset")).toInt(&okOffset);
    if (!ok || !okOffset || limit < 0 || offset < 0)
        return HttpResponse::json(400, QJsonDocument(QJsonObject{{"meta", meta(400, "Bad Request")}, {"data", QJsonArray{}}})
                                           .toJson(QJsonDocument::Compact));
    // Capped after validation, so limit=80 is accepted and answers at most 50 entries.
    limit = qMin(limit, 50);
    const QStringList words = request.queryValue(QStringLiteral("q")).toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QList<int> hits;
    // Example: q="Blink" lowercases to blink and hits entries 1, 5, ..., 37, ten in all; funny
    // hits all 40; an empty q hits none.
    for (int i = 0; i < kCatalogue; ++i) {
        const QString name = kNames.at(i % kNames.size());
        for (const QString& w : words)
            if (w == QLatin1String("funny") || w == name) {
                hits << i;
                break;
            }
    }
    QJsonArray data;
    // offset counts into the hits, not the catalogue; past the last hit, data is empty while
    // total_count still reports every hit.
    for (int k = offset; k < hits.size() && data.size() < limit; ++k) {
        const int i = hits.at(k);
        const QString name = kNames.at(i % kNames.size());
        // n=i tells the entries apart, although every entry of a name serves the same file.
        const QString url = _origin + QStringLiteral("/v1/gifs/media/%1.gif?n=%2").arg(name).arg(i);
        const QJsonObject image{{"url", url}, {"width", "64"}, {"height", "64"}};
        data.append(QJsonObject{{"type", "gif"},
                                {"id", QStringLiteral("nv%1").arg(i)},
                                {"title", QStringLiteral("%1 %2").arg(name).arg(i)},
                                {"images", QJsonObject{{"fixed_height", image}, {"original", image}}}});
    }
    const QJsonObject body{{"data", data},
                           {"pagination", QJsonObject{{"total_count", int(hits.size())}, {"count", int(data.size())}, {"offset", offset}}},
                           {"meta", meta(200, "OK")}};
    return HttpResponse::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

HttpResponse GifService::media(const QString& name) const
{
    // Only the listed names and default reach the resource path.
    if (!kNames.contains(name) && name != QLatin1String("default"))
        return HttpResponse::json(404, R"({"message":"Not found"})");
    QFile file(QStringLiteral(":/gifs/%1.gif").arg(name));
    file.open(QIODevice::ReadOnly);
    HttpResponse r;
    r.headers = {{"Content-Type", "image/gif"}, {"Cache-Control", "max-age=86400"}};
    r.body = file.readAll();
    return r;
}

} // namespace nelvik::devserver
