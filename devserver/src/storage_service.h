#pragma once
// Objects under /storage/v1: upload (POST, or PUT as an overwrite), public download with
// Range. Objects live in the database, keyed by bucket and path; a path is checked before
// anything else, so no path names anything outside its bucket.

#include "http_message.h"
#include "row_change.h"

#include <QStringList>

namespace nelvik::devserver {

class Database;

class StorageService {
public:
    explicit StorageService(Database& db);

    static const QStringList& buckets();
    // Throws ApiError in the storage form.
    HttpResponse upload(const HttpRequest& request, const QString& bucket, const QString& path, const Caller& caller);
    HttpResponse download(const HttpRequest& request, const QString& bucket, const QString& path);
    // Checks a decoded object path; throws ApiError for one that could leave its bucket.
    static void checkPath(const QString& path);

private:
    Database& _db;
};

} // namespace nelvik::devserver
