/*
 * Keeps object bytes in the storage_objects table, one row per bucket and name, for a fixed set of
 * buckets. An upload checks the bucket, the path and the caller, takes the bytes from a multipart
 * form or from the raw body, and settles the content type and cache control. It then inserts the
 * row, or replaces its content while keeping the first owner. A download makes the same bucket and
 * path checks and answers a single Range with 206 or 416. Small objects are sent from memory, and
 * larger ones stream from an open blob handle. Every failure is thrown as ApiError in the storage
 * form.
 */
#include "storage_service.h"

#include "api_error.h"
#include "database.h"
#include "time_text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUuid>

#include <limits>

namespace nelvik::devserver {

namespace {

// What one upload carries, whether it came from a form or from a raw body.
struct Upload {
    QByteArray data;
    QByteArray contentType;
    QString cacheControl;
};

// The upload form the JS client sends for a Blob: a "cacheControl" field and the file part.
bool parseMultipart(const HttpRequest& request, Upload& upload)
{
    // Takes the text after "boundary=", cuts it at ';', trims it and strips quotes. For example,
    // `multipart/form-data; boundary="xy"` gives xy, so the delimiter is "--xy".
    const QByteArray type = request.header("content-type");
    const qsizetype b = type.indexOf("boundary=");
    if (b < 0)
        return false;
    QByteArray boundary = type.mid(b + 9);
    if (const qsizetype semi = boundary.indexOf(';'); semi >= 0)
        boundary = boundary.left(semi);
    boundary = boundary.trimmed();
    if (boundary.startsWith('"') && boundary.endsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    const QByteArray& body = request.body;
    // Each part begins right after a delimiter. A delimiter followed by "--" is the closing one
    // and ends the walk.
    qsizetype pos = body.indexOf(delimiter);
    bool found = false;
    while (pos >= 0) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--")
            break;
        const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
        if (headEnd < 0)
            return false;
        const QByteArray head = body.mid(pos, headEnd - pos);
        // The CRLF before the next delimiter belongs to that delimiter, so it is left out of the
        // content.
        const qsizetype next = body.indexOf("\r\n" + delimiter, headEnd + 4);
        if (next < 0)
            return false;
        const QByteArray content = body.mid(headEnd + 4, next - headEnd - 4);
        QByteArray name, partType;
        bool isFile = false;
        // Head lines are split on LF and trimmed, which also drops the trailing CR.
        for (const QByteArray& line : head.split('\n')) {
            const QByteArray l = line.trimmed();
            if (l.toLower().startsWith("content-disposition:")) {
                static const QRegularExpression nameRe(QStringLiteral("\\bname=\"([^\"]*)\""));
                const auto m = nameRe.match(QString::fromUtf8(l));
                if (m.hasMatch())
                    name = m.captured(1).toUtf8();
                isFile = l.contains("filename=");
            } else if (l.toLower().startsWith("content-type:")) {
                partType = l.mid(13).trimmed();
            }
        }
        // A non-file "cacheControl" field sets the cache control. A non-file "metadata" field is
        // ignored, and any other part becomes the file; when there are several, the last one wins.
        if (name == "cacheControl" && !isFile) {
            upload.cacheControl = QString::fromUtf8(content);
        } else if (name != "metadata" || isFile) {
            upload.data = content;
            upload.contentType = partType;
            found = true;
        }
        // Skipping the CRLF puts pos on the next delimiter, which the loop then steps past.
        pos = next + 2;
    }
    // Without a file part this gives false, even if a cacheControl field was read.
    return found;
}

// Stored with the object and sent back as a header: a control character (CR and LF above
// all) would let an uploader add headers of its own to every download.
bool isHeaderSafe(const QByteArray& value)
{
    // Tab is allowed. All other bytes below 0x20, and DEL, are refused, while bytes of 0x80 and
    // above pass.
    for (const char c : value)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
            return false;
    return true;
}

// Types a browser shows without running anything; any other is served as a download, so an
// uploaded page or script never runs with the backend's origin.
bool showsInline(const QByteArray& contentType)
{
    // Parameters after ';' are ignored and case is folded, so "Image/PNG; q=1" shows inline. SVG
    // is left out because it can carry script.
    const QByteArray type = contentType.split(';').first().trimmed().toLower();
    static const QList<QByteArray> exact = {"text/plain", "application/pdf", "application/octet-stream"};
    if (exact.contains(type))
        return true;
    if (type.startsWith("image/"))
        return type != "image/svg+xml";
    return type.startsWith("audio/") || type.startsWith("video/");
}

// A byte position of a Range header; one past what a qint64 holds means "beyond any end".
qint64 rangeNumber(const QString& digits)
{
    // The regex already allows only digits, so the only failure here is overflow. For example,
    // twenty digits become the maximum: as a first byte that gives 416, and as a last byte it is
    // clamped to the end.
    bool ok = false;
    const qint64 n = digits.toLongLong(&ok);
    return ok ? n : std::numeric_limits<qint64>::max();
}

// Smaller objects are sent from memory; larger ones are read piece by piece as they go out.
constexpr qint64 kInlineObject = 256 * 1024;

} // namespace

StorageService::StorageService(Database& db) : _db(db) {}

const QStringList& StorageService::buckets()
{
    // Any other bucket name answers 404 in both upload and download.
    static const QStringList names = {"chat_files", "chat_media", "voice_messages", "avatars"};
    return names;
}

// Checks the UTF-16 length limit, a leading slash, backslashes and control characters, then every
// "/" segment. That rejects "a//b", a trailing "/", "./x" and "a/../b".
void StorageService::checkPath(const QString& path)
{
    auto invalid = [&](const QString& why) {
        return ApiError::storage(400, QStringLiteral("InvalidKey"), QStringLiteral("Invalid key: %1 (%2)").arg(path, why));
    };
    if (path.isEmpty())
        throw invalid(QStringLiteral("empty"));
    if (path.size() > 1024)
        throw invalid(QStringLiteral("too long"));
    if (path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')))
        throw invalid(QStringLiteral("must be relative, with \"/\" between folders"));
    for (QChar c : path)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            throw invalid(QStringLiteral("control character"));
    for (const QString& segment : path.split(QLatin1Char('/')))
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            throw invalid(QStringLiteral("empty, \".\" or \"..\" folder"));
}

HttpResponse StorageService::upload(const HttpRequest& request, const QString& bucket, const QString& path,
                                    const Caller& caller)
{
    // The bucket and path are checked before the caller, so a bad key answers 400 even to an
    // anonymous caller.
    if (!buckets().contains(bucket))
        throw ApiError::storage(404, QStringLiteral("Bucket not found"), QStringLiteral("Bucket not found"));
    checkPath(path);
    if (caller.role == Caller::Role::Anonymous)
        throw ApiError::storage(403, QStringLiteral("Unauthorized"),
                                QStringLiteral("new row violates row-level security policy"));
    Upload upload;
    // The multipart check ignores case. Any other content type means the body itself is the file,
    // and its headers supply the type and cache control.
    if (request.header("content-type").toLower().startsWith("multipart/form-data")) {
        if (!parseMultipart(request, upload))
            throw ApiError::storage(400, QStringLiteral("InvalidRequest"), QStringLiteral("No file in the upload form"));
    } else {
        upload.data = request.body;
        upload.contentType = request.header("content-type");
        upload.cacheControl = QString::fromUtf8(request.header("cache-control"));
    }
    if (upload.contentType.isEmpty())
        upload.contentType = "application/octet-stream";
    if (!isHeaderSafe(upload.contentType) || !isHeaderSafe(upload.cacheControl.toUtf8()))
        throw ApiError::storage(400, QStringLiteral("InvalidRequest"),
                                QStringLiteral("Content type and cache control may not hold control characters"));
    // An empty value becomes "no-cache". A bare value without '=' is taken as seconds, so "3600"
    // becomes "max-age=3600". Any value with '=' is kept as given.
    QString cache = upload.cacheControl.trimmed();
    if (cache.isEmpty())
        cache = QStringLiteral("no-cache");
    else if (!cache.contains(QLatin1Char('=')))
        cache = QStringLiteral("max-age=") + cache;
    // POST creates unless x-upsert is "true"; PUT replaces or creates.
    const bool upsert = request.method == "PUT" || request.header("x-upsert").toLower() == "true";
    // Reads only the current owner, to settle the duplicate and ownership rules before anything is
    // written.
    const auto existing =
        _db.query(QStringLiteral("SELECT owner FROM storage_objects WHERE bucket = ? AND name = ?"), {bucket, path});
    if (!existing.isEmpty() && !upsert)
        throw ApiError::storage(409, QStringLiteral("Duplicate"), QStringLiteral("The resource already exists"));
    // Only the session that stored an object replaces it.
    if (!existing.isEmpty() && caller.role != Caller::Role::Service
        && existing.first().value(0).toString() != caller.authUserId)
        throw ApiError::storage(403, QStringLiteral("Unauthorized"),
                                QStringLiteral("new row violates row-level security policy"));
    // A new id is made on every write, replace included, so the ETag that download derives from it
    // changes with each overwrite.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // On conflict, only the id, type, cache control and data are updated. owner and created_at
    // keep the values of the first upload.
    _db.query(QStringLiteral("INSERT INTO storage_objects(id, bucket, name, content_type, cache_control, data, owner, "
                             "created_at) VALUES(?,?,?,?,?,?,?,?) ON CONFLICT(bucket, name) DO UPDATE SET "
                             "id = excluded.id, content_type = excluded.content_type, cache_control = "
                             "excluded.cache_control, data = excluded.data"),
              {id, bucket, path, QString::fromUtf8(upload.contentType), cache, upload.data, caller.authUserId,
               TimeText::nowLocal()});
    // Key joins bucket and path with '/', the form the client expects back.
    return HttpResponse::json(200, QJsonDocument(QJsonObject{{"Key", bucket + QLatin1Char('/') + path}, {"Id", id}})
                                       .toJson(QJsonDocument::Compact));
}

// Takes no caller: any object in a known bucket can be downloaded by anyone.
HttpResponse StorageService::download(const HttpRequest& request, const QString& bucket, const QString& path)
{
    if (!buckets().contains(bucket))
        throw ApiError::storage(404, QStringLiteral("Bucket not found"), QStringLiteral("Bucket not found"));
    checkPath(path);
    // length(data) gives the size without loading the bytes, and rowid is what the blob handle is
    // opened by.
    const auto rows = _db.query(QStringLiteral("SELECT rowid, length(data), content_type, cache_control, id FROM "
                                               "storage_objects WHERE bucket = ? AND name = ?"),
                                {bucket, path});
    if (rows.isEmpty())
        throw ApiError::storage(404, QStringLiteral("not_found"), QStringLiteral("Object not found"));
    const QVariantList& row = rows.first();
    const qint64 rowId = row.value(0).toLongLong();
    const qint64 total = row.value(1).toLongLong();
    const QByteArray contentType = row.value(2).toString().toUtf8();
    const QString id = row.value(4).toString();
    HttpResponse r;
    // nosniff keeps the browser to the stored type, which showsInline has just judged.
    r.headers = {{"Content-Type", contentType},
                 {"Cache-Control", row.value(3).toString().toUtf8()},
                 {"ETag", '"' + id.toUtf8() + '"'},
                 {"Accept-Ranges", "bytes"},
                 {"X-Content-Type-Options", "nosniff"}};
    if (!showsInline(contentType))
        r.addHeader("Content-Disposition", "attachment");
    // By default the whole object is sent; for an empty object last is -1.
    qint64 first = 0, last = total - 1;
    const QByteArray range = request.header("range").trimmed();
    static const QRegularExpression re(QStringLiteral("^bytes=(\\d*)-(\\d*)$"));
    const auto m = re.match(QString::fromLatin1(range));
    // Only a single "bytes=a-b" with at least one number counts as a range. A malformed header,
    // several ranges, or "bytes=-" get the full 200 answer.
    const bool ranged = !range.isEmpty() && m.hasMatch() && !(m.captured(1).isEmpty() && m.captured(2).isEmpty());
    if (ranged) {
        // A last byte past the end, or a suffix longer than the object, is clamped to it.
        if (m.captured(1).isEmpty()) {
            // A suffix asks for the last n bytes. For a total of 1000, "-200" gives 800–999,
            // "-5000" gives 0–999, and "-0" sets first to the total, which leads to 416.
            const qint64 suffix = rangeNumber(m.captured(2));
            first = suffix == 0 ? total : qMax<qint64>(0, total - qMin(suffix, total));
        } else {
            // For a total of 1000, "500-" gives 500–999 and "500-5000" is clamped to 500–999.
            first = rangeNumber(m.captured(1));
            if (!m.captured(2).isEmpty())
                last = qMin(total - 1, rangeNumber(m.captured(2)));
        }
        // On an empty object every range lands here, since first ≥ 0 = total. The headers are
        // replaced whole, so the 416 answer carries only Content-Range.
        if (first >= total || first > last) {
            r.status = 416;
            r.headers = {{"Content-Range", "bytes */" + QByteArray::number(total)}};
            return r;
        }
        r.status = 206;
        r.addHeader("Content-Range", "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/'
                                               + QByteArray::number(total));
    }
    // Only an empty object reaches length 0: it is answered with headers and no body.
    const qint64 length = total > 0 ? last - first + 1 : 0;
    if (length == 0)
        return r;
    const std::shared_ptr<sqlite3_blob> blob = _db.openBlob(QStringLiteral("storage_objects"), QStringLiteral("data"), rowId);
    // Up to 256 KiB is read in one go into the body.
    if (length <= kInlineObject) {
        r.body = Database::readBlob(blob.get(), first, int(length));
        return r;
    }
    // Replaced midway, the handle reads nothing more and the download ends short.
    r.bodySource = [blob, first](qint64 offset, int maxBytes) {
        return Database::readBlob(blob.get(), first + offset, maxBytes);
    };
    r.bodySourceSize = length;
    return r;
}

} // namespace nelvik::devserver
