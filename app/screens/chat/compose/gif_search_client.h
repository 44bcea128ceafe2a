#pragma once
// One page of the GIF search service: GET <gif_host>/v1/gifs/search with the installation's key,
// answered by the URLs of its results' fixed-height pictures. The service lies outside our
// backend, so it is bounded here: 15 s for the whole request (on the clock seam) and a cap on
// the answer's size.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QObject>

#include "nelvik/core/task.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace nelvik::app {

class GifSearchClient : public QObject {
    Q_OBJECT
public:
    static GifSearchClient& instance();

    // The URLs of one page, in the order of the answer. Throws nelvik::Error for a missing
    // setting, a time-out, a network error, a status other than 200 or a body of another shape.
    Task<QStringList> search(QString query, int limit, int offset);

    // The request of one page (the key is in it: never log it).
    static QUrl requestUrl(const QString& host, const QString& apiKey, const QString& query, int limit, int offset);
    // The URLs of an answer's body; results without images.fixed_height.url are skipped.
    static QStringList parseAnswer(const QByteArray& body);

    static constexpr int kTimeoutMs = 15'000;
    static constexpr qint64 kMaxAnswerBytes = 4 * 1024 * 1024;

private:
    explicit GifSearchClient(QObject* parent = nullptr);

    QNetworkAccessManager _network;
};

} // namespace nelvik::app
