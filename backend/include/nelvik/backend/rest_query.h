#pragma once
// A query on one table of the row interface, built as a value in the official client's order:
//
//   const OrderOptions newestFirst{.ascending = false, .nullsFirst = false};
//   QJsonArray rows = co_await client.from("messages")
//       .select("*,profiles:profile_id(id,name,tag,avatar_url)")
//       .eq("room_id", roomId).lt("created_at", cursor)
//       .order("created_at", newestFirst).limit(20)
//       .execute();
//   std::optional<QJsonObject> row = co_await client.from("users").select("*").eq("tag", tag).maybeSingle();
//   QJsonObject created = co_await client.from("messages").insert(row).select("id").single();
//   co_await client.from("users").update(values).eq("id", id).execute();
//   co_await client.from("messages").remove().eq("id", id).execute();   // DELETE
//
// Every method returns a modified copy; a query can be kept and extended more than once.
// Filter values are sent as given (no quoting needed for eq/neq/lt/ilike ...); a null value of
// eq() asks for "is null", of neq() for "is not null". Everything is percent-encoded on the wire,
// so reserved characters, Cyrillic and "%" arrive as written.
// Errors are thrown as BackendError with the server's message, status and code.

#include "nelvik/backend/backend_error.h"
#include "nelvik/core/task.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>

#include <optional>

namespace nelvik::backend {

class BackendClient;

struct OrderOptions {
    bool ascending = true;
    // Unset: the server's default (nulls last ascending, first descending).
    std::optional<bool> nullsFirst;
    // Orders the rows of an embedded table instead of the top-level rows.
    QString referencedTable;
};

class RestQuery {
public:
    enum class Method { Get, Post, Patch, Delete };

    RestQuery() = default;
    RestQuery(QPointer<BackendClient> client, QString table);

    // Columns to return, in the select syntax with embeds ("*,rooms!inner(id,name)").
    // White space outside double quotes is dropped before sending. For insert, update and
    // remove it asks for the written rows back.
    RestQuery select(const QString& columns = QStringLiteral("*")) const;

    // Writes. insert() takes one row or several (one request); update() sets the given columns
    // of every row the filters match; remove() deletes them (delete is a C++ keyword).
    RestQuery insert(const QJsonObject& row) const;
    RestQuery insert(const QJsonArray& rows) const;
    RestQuery update(const QJsonObject& values) const;
    RestQuery remove() const;

    // Filters (combined with "and").
    RestQuery eq(const QString& column, const QJsonValue& value) const;
    RestQuery neq(const QString& column, const QJsonValue& value) const;
    RestQuery lt(const QString& column, const QJsonValue& value) const;
    RestQuery lte(const QString& column, const QJsonValue& value) const;
    RestQuery gt(const QString& column, const QJsonValue& value) const;
    RestQuery gte(const QString& column, const QJsonValue& value) const;
    RestQuery like(const QString& column, const QString& pattern) const;
    RestQuery ilike(const QString& column, const QString& pattern) const;
    // is(column, null | true | false).
    RestQuery is(const QString& column, const QJsonValue& value) const;
    RestQuery in(const QString& column, const QJsonArray& values) const;
    // Raw filter text in the server's syntax: "and(a.eq.1,b.eq.2),and(a.eq.2,b.eq.1)".
    // Values inside it that hold , . : ( ) must be double-quoted by the caller.
    RestQuery or_(const QString& filters, const QString& referencedTable = {}) const;
    // Any operator by name: filter("status", "eq", "online").
    RestQuery filter(const QString& column, const QString& op, const QString& value) const;

    // Ordering and limits; several order() calls order by several columns, in call order.
    RestQuery order(const QString& column, const OrderOptions& options = {}) const;
    RestQuery limit(int count, const QString& referencedTable = {}) const;

    // Runs the query; every matching (or written) row, in the server's order.
    // A write without select() returns an empty array.
    Task<QJsonArray> execute() const;
    // Exactly one row; no row or several throw BackendError (status 406, code "PGRST116"). The
    // server is asked for one object, so a write that touches other than one row is undone.
    Task<QJsonObject> single() const;
    // At most one row: none when nothing matches; several throw as single() does.
    Task<std::optional<QJsonObject>> maybeSingle() const;

    // The request as it would be sent (for tests and diagnostics).
    Method method() const { return _method; }
    const QString& table() const { return _table; }
    // Whether the answer is asked for as one object (single()).
    bool wantsObject() const { return _wantsObject; }
    // Query string, percent-encoded, without the leading "?". An array insert names the union
    // of its rows' keys in `columns`.
    QString encodedQuery() const;
    QByteArray body() const;

    // Percent-encodes a query key or value (everything but unreserved ASCII).
    static QByteArray encodeComponent(const QString& text);
    // The select text with white space outside double quotes removed.
    static QString cleanColumns(const QString& columns);
    // The text of a filter value: strings as they are, null/true/false/numbers as JSON writes them.
    static QString valueText(const QJsonValue& value);

private:
    RestQuery withParam(const QString& key, const QString& value) const;

    QPointer<BackendClient> _client;
    QString _table;
    Method _method = Method::Get;
    std::optional<QString> _columns;
    QList<QPair<QString, QString>> _params; // decoded key/value pairs, in order
    QJsonValue _payload;                    // insert/update body
    bool _wantsObject = false;
};

} // namespace nelvik::backend
