#pragma once
// A thin layer over SQLite: parameterised statements only, values bound from JSON, rows read
// back as JSON by the schema's column types. Every SQL text here is built from schema names,
// never from request input; input travels as bound parameters.

#include "schema.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QHash>
#include <QString>
#include <QVariantList>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_blob;

namespace nelvik::devserver {

class Database {
public:
    explicit Database(const QString& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void exec(const QString& sql);
    // Runs a statement with bound parameters; returns the rows as lists of values.
    QList<QVariantList> query(const QString& sql, const QVariantList& params = {});
    // As query(), but the columns named by `columns` are read with their schema types.
    QJsonArray queryJson(const QString& sql, const QVariantList& params, const QList<const ColumnDef*>& columns,
                         const QStringList& keys);
    int changes() const;

    QString meta(const QString& key) const;
    void setMeta(const QString& key, const QString& value);

    // Nested calls become savepoints: the outermost commit makes the whole of them durable.
    void begin();
    void commit();
    void rollback();

    // A handle on one stored value, to read it piece by piece (large objects are streamed,
    // never loaded whole); null when the row is gone. Once the row changes it reads nothing.
    std::shared_ptr<sqlite3_blob> openBlob(const QString& table, const QString& column, qint64 rowId);
    // Up to `length` bytes from `offset`; empty when the row changed or the range lies outside.
    static QByteArray readBlob(sqlite3_blob* blob, qint64 offset, int length);

    // Converts a JSON value for a column into what SQLite stores; throws ApiError on a bad value.
    static QVariant toStored(const ColumnDef& column, const QJsonValue& value, const QString& table);
    // Converts a filter text for a column; throws ApiError on a bad value.
    static QVariant textToStored(const ColumnDef& column, const QString& text);
    static QJsonValue toJson(const ColumnDef& column, const QVariant& stored);

private:
    sqlite3_stmt* prepare(const QString& sql);
    void bind(sqlite3_stmt* stmt, const QVariantList& params);
    [[noreturn]] void fail(const QString& what);

    sqlite3* _db = nullptr;
    int _depth = 0; // open transactions, the outermost included
    QHash<QString, sqlite3_stmt*> _cache;
};

} // namespace nelvik::devserver
