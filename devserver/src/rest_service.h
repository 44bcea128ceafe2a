#pragma once
// Rows under /rest/v1/<table>: select with embeds, filters, order, limit; insert, update,
// delete; the single-object answer. Every value reaches SQLite as a bound parameter; table and
// column names in SQL come only from the schema, after the request's names were checked.

#include "message_copies.h"
#include "query_grammar.h"
#include "row_change.h"
#include "schema.h"

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantList>

namespace nelvik::devserver {

class Database;
class MessageCipher;

struct RestRequest {
    QString method;
    QString table;
    QList<QPair<QString, QString>> query; // decoded
    QByteArray body;
    QString prefer;
    bool wantsObject = false;
};

struct RestResult {
    int status = 200;
    QByteArray body; // JSON, or empty
    QList<RowChange> changes;
};

class RestService {
public:
    RestService(Database& db, const MessageCipher& cipher);

    // Throws ApiError for every refusal.
    RestResult handle(const RestRequest& request, const Caller& caller);

    // Without access rules, for the admin side: inserts rows and gives them back (all columns).
    QJsonArray insertRows(const QString& table, const QJsonArray& rows, QList<RowChange>* changes);
    // Reads with the query grammar; `includeHidden` keeps password_hash in the answer.
    QJsonArray select(const QString& table, const QList<QPair<QString, QString>>& query, bool includeHidden);

private:
    struct Where {
        QString sql;
        QVariantList params;
    };
    struct Parsed {
        QList<SelectItem> select;
        QList<FilterNode> filters;
        QList<OrderTerm> order;
        std::optional<qint64> limit;
        std::optional<qint64> offset;
        QStringList columns;
        bool hasColumns = false;
    };
    struct Link {
        const TableDef* target = nullptr;
        QString localColumn;  // column of the current table
        QString remoteColumn; // column of the target table
        bool toMany = false;
    };

    const TableDef& requireTable(const QString& name) const;
    const ColumnDef& requireColumn(const TableDef& table, const QString& name) const;
    Parsed parse(const TableDef& table, const QList<QPair<QString, QString>>& query) const;
    // Hidden columns serve only as the sign-in's equality filter, never to sort or search.
    void requireHiddenUnexposed(const TableDef& table, const Parsed& parsed, const Caller& caller) const;
    // Inserts without a transaction of their own.
    QJsonArray insertInTransaction(const TableDef& table, const QJsonArray& rows, QList<RowChange>* changes);
    Link resolve(const TableDef& table, const SelectItem& embed) const;
    void filterSql(const TableDef& table, const FilterNode& node, const QString& alias, Where& where) const;
    // The request's filters, the inner embeds and the read rules of the reader.
    Where whereFor(const TableDef& table, const Parsed& parsed, const QString& alias, const Caller& reader) const;
    QString allColumns(const TableDef& table, const QString& alias) const;
    QJsonObject fullRow(const TableDef& table, const QVariantList& row) const;
    // The rows the reader may see among those the request matches.
    QList<QVariantList> fetch(const TableDef& table, const Parsed& parsed, const Caller& reader);
    // Rows by one column's values; with a reader, only those it may see.
    QList<QVariantList> fetchByColumn(const TableDef& table, const QString& column, const QVariantList& values,
                                      const Caller* reader = nullptr);
    // Embedded rows are those the reader may see.
    QJsonArray project(const TableDef& table, const QList<QVariantList>& rows, const QList<SelectItem>& items,
                       bool includeHidden, const Caller& reader);
    static QJsonObject publicRow(const TableDef& table, const QJsonObject& full);
    QByteArray representation(const TableDef& table, const QList<QVariantList>& rows, const Parsed& parsed,
                              const RestRequest& request, const Caller& reader);

    RestResult get(const TableDef& table, const RestRequest& request, const Caller& caller);
    RestResult post(const TableDef& table, const RestRequest& request, const Caller& caller);
    RestResult patch(const TableDef& table, const RestRequest& request, const Caller& caller);
    RestResult remove(const TableDef& table, const RestRequest& request, const Caller& caller);

    Database& _db;
    MessageCopies _copies;
};

} // namespace nelvik::devserver
