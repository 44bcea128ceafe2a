#pragma once
// A GIF search service of our own at /v1/gifs/search over a few animated GIFs, with the
// answer shape the sticker panel reads (data[].images.fixed_height.url), and the GIFs
// themselves at /v1/gifs/media/<name>.gif.

#include "http_message.h"

namespace nelvik::devserver {

class GifService {
public:
    GifService(QString apiKey, QString origin);
    HttpResponse search(const HttpRequest& request) const;
    HttpResponse media(const QString& name) const;
    QString defaultGifUrl() const;
    void setOrigin(const QString& origin) { _origin = origin; }

private:
    QString _apiKey;
    QString _origin;
};

} // namespace nelvik::devserver
