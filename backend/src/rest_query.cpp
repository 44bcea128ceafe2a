/*
 * Builds REST table queries as immutable values and runs them over the backend's HTTP transport.
 * Each builder call returns a modified copy that holds the method, an optional column list, a JSON
 * payload and ordered key/value params. encodedQuery percent-encodes these into the query string.
 * run turns a query into a request with method, schema headers, return preference and body. It
 * then normalises the reply to an array of rows. single and maybeSingle check that array for
 * exactly one object row.
 */
#include "nelvik/backend/rest_query.h"

#include "http_transport.h"
#include "nelvik/backend/backend_client.h"

#include <QJsonDocument>

namespace nelvik::backend {

namespace {

// This message, with status 406 and code PGRST116, is the error for a row count other than the one
// expected.
const QString kSingleMessage = QStringLiteral("JSON object requested, multiple (or no) rows returned");

QString orderKey(const QString& referencedTable)
{
    // An empty table gives "order". A referenced table "posts" gives "posts.order".
    return referencedTable.isEmpty() ? QStringLiteral("order") : referencedTable + QStringLiteral(".order");
}

// Values inside in.(...) need double quotes when they hold the list's own syntax.
QString quoteListValue(const QString& value)
{
    // Quoting is needed when a value is empty or holds a comma, dot, colon, parenthesis, double
    // quote, space or backslash. Backslashes and quotes are then escaped. For example, a b becomes
    // "a b", and an empty value becomes "".
    static const QString reserved = QStringLiteral(",.:()\" \\");
    bool needs = value.isEmpty();
    for (QChar c : value)
        needs = needs || reserved.contains(c);
    if (!needs)
        return value;
    QString escaped = value;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

enum class Shape { Array, Single, MaybeSingle };

BackendError singleError(qsizetype rows)
{
    // The row count goes into the details, for example "The result contains 0 rows".
    return BackendError(kSingleMessage, 406, QStringLiteral("PGRST116"),
                        QStringLiteral("The result contains %1 rows").arg(rows));
}

Task<QJsonArray> run(RestQuery query, QPointer<BackendClient> client)
{
    // The client is a QPointer, so a deleted backend gives an error instead of a dangling call.
    if (!client)
        throw BackendError(QStringLiteral("Backend client is not initialized"));
    HttpRequest request;
    QUrl url = client->restUrl();
    // The table name is percent-encoded into the path. The query is already encoded, so it is set
    // in strict mode and left as it is.
    url.setPath(url.path() + QLatin1Char('/') + QString::fromLatin1(RestQuery::encodeComponent(query.table())),
                QUrl::StrictMode);
    const QString encoded = query.encodedQuery();
    if (!encoded.isEmpty())
        url.setQuery(encoded, QUrl::StrictMode);
    request.url = url;
    const QByteArray schema = client->options().schema.toUtf8();
    // A single object is asked of the server, so that it undoes a write of other than one row.
    request.addHeader("Accept", query.wantsObject() ? "application/vnd.pgrst.object+json" : "application/json");
    switch (query.method()) {
    case RestQuery::Method::Get:
        request.method = "GET";
        // Reads name the schema with Accept-Profile, and writes name it with Content-Profile.
        request.addHeader("Accept-Profile", schema);
        break;
    case RestQuery::Method::Post:
        request.method = "POST";
        break;
    case RestQuery::Method::Patch:
        request.method = "PATCH";
        break;
    case RestQuery::Method::Delete:
        request.method = "DELETE";
        break;
    }
    if (query.method() != RestQuery::Method::Get) {
        request.addHeader("Content-Profile", schema);
        // Rows are asked back only when a select param exists, found either at the start or after
        // "&". For example, an array insert gives "columns=...&select=id". Otherwise
        // return=minimal lets the server send no body.
        const bool wantsRows = encoded.startsWith(QLatin1String("select=")) || encoded.contains(QLatin1String("&select="));
        request.addHeader("Prefer", wantsRows ? "return=representation" : "return=minimal");
        request.body = query.body();
        if (!request.body.isEmpty())
            request.addHeader("Content-Type", "application/json");
    }

    const HttpResponse response = co_await client->transport().send(request);
    if (!response.ok())
        throw HttpTransport::errorFrom(response);
    // An empty body, as after return=minimal, gives an empty array rather than a parse error.
    if (response.body.trimmed().isEmpty())
        co_return QJsonArray();
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw BackendError(QStringLiteral("Invalid JSON from the server: ") + parseError.errorString(), response.status);
    if (doc.isArray())
        co_return doc.array();
    // An object reply, as asked for by single(), is wrapped so that callers always get an array.
    if (doc.isObject())
        co_return QJsonArray{doc.object()};
    co_return QJsonArray();
}

Task<QJsonObject> runSingle(RestQuery query, QPointer<BackendClient> client)
{
    const QJsonArray rows = co_await run(std::move(query), std::move(client));
    // Anything other than exactly one object row throws. For example, two rows give "The result
    // contains 2 rows".
    if (rows.size() != 1 || !rows.first().isObject())
        throw singleError(rows.size());
    co_return rows.first().toObject();
}

Task<std::optional<QJsonObject>> runMaybeSingle(RestQuery query, QPointer<BackendClient> client)
{
    // Zero rows give nullopt and more than one throws. The Accept header stays plain JSON here, so
    // the count is checked only on the client.
    const QJsonArray rows = co_await run(std::move(query), std::move(client));
    if (rows.isEmpty())
        co_return std::nullopt;
    if (rows.size() > 1 || !rows.first().isObject())
        throw singleError(rows.size());
    co_return rows.first().toObject();
}

} // namespace

RestQuery::RestQuery(QPointer<BackendClient> client, QString table) : _client(std::move(client)), _table(std::move(table))
{
}

// For example, "eq.a b&c" becomes "eq.a%20b%26c", while "in.(1,2)" stays readable.
QByteArray RestQuery::encodeComponent(const QString& text)
{
    // Sub-delimiters of the filter grammar stay readable; everything that a query string or a
    // server's decoder could misread ("&", "=", "+", "#", "%", spaces, non-ASCII) is encoded.
    return QUrl::toPercentEncoding(text, QByteArrayLiteral("*,():!"));
}

// Whitespace outside double quotes is dropped. For example, id, "full name" becomes id,"full
// name".
QString RestQuery::cleanColumns(const QString& columns)
{
    QString out;
    out.reserve(columns.size());
    bool quoted = false;
    for (QChar c : columns) {
        if (c.isSpace() && !quoted)
            continue;
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        out.append(c);
    }
    return out;
}

QString RestQuery::valueText(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers print without a fraction, so 3.0 gives "3". Other values use 17
        // significant digits so they read back unchanged, so 2.5 gives "2.5".
        if (d == static_cast<double>(static_cast<qint64>(d)))
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return {};
}

RestQuery RestQuery::withParam(const QString& key, const QString& value) const
{
    // Params are appended and never merged, so two filters on one column become two params.
    RestQuery copy = *this;
    copy._params.append({key, value});
    return copy;
}

RestQuery RestQuery::select(const QString& columns) const
{
    RestQuery copy = *this;
    copy._columns = cleanColumns(columns);
    return copy;
}

// An object payload inserts one row. The array overload below also makes encodedQuery add a
// columns param.
RestQuery RestQuery::insert(const QJsonObject& row) const
{
    RestQuery copy = *this;
    copy._method = Method::Post;
    copy._payload = row;
    return copy;
}

RestQuery RestQuery::insert(const QJsonArray& rows) const
{
    RestQuery copy = *this;
    copy._method = Method::Post;
    copy._payload = rows;
    return copy;
}

RestQuery RestQuery::update(const QJsonObject& values) const
{
    RestQuery copy = *this;
    copy._method = Method::Patch;
    copy._payload = values;
    return copy;
}

RestQuery RestQuery::remove() const
{
    RestQuery copy = *this;
    copy._method = Method::Delete;
    // Clearing the payload leaves body() empty, so no Content-Type header is sent.
    copy._payload = QJsonValue();
    return copy;
}

RestQuery RestQuery::eq(const QString& column, const QJsonValue& value) const
{
    // A null value becomes is.null. For example, eq("x", null) gives x=is.null, and neq likewise
    // gives not.is.null.
    if (value.isNull() || value.isUndefined())
        return withParam(column, QStringLiteral("is.null"));
    return withParam(column, QStringLiteral("eq.") + valueText(value));
}

RestQuery RestQuery::neq(const QString& column, const QJsonValue& value) const
{
    if (value.isNull() || value.isUndefined())
        return withParam(column, QStringLiteral("not.is.null"));
    return withParam(column, QStringLiteral("neq.") + valueText(value));
}

RestQuery RestQuery::lt(const QString& column, const QJsonValue& value) const
{
    return withParam(column, QStringLiteral("lt.") + valueText(value));
}

RestQuery RestQuery::lte(const QString& column, const QJsonValue& value) const
{
    return withParam(column, QStringLiteral("lte.") + valueText(value));
}

RestQuery RestQuery::gt(const QString& column, const QJsonValue& value) const
{
    return withParam(column, QStringLiteral("gt.") + valueText(value));
}

RestQuery RestQuery::gte(const QString& column, const QJsonValue& value) const
{
    return withParam(column, QStringLiteral("gte.") + valueText(value));
}

RestQuery RestQuery::like(const QString& column, const QString& pattern) const
{
    // The pattern is passed through unchanged; only URL encoding is applied later.
    return withParam(column, QStringLiteral("like.") + pattern);
}

RestQuery RestQuery::ilike(const QString& column, const QString& pattern) const
{
    return withParam(column, QStringLiteral("ilike.") + pattern);
}

RestQuery RestQuery::is(const QString& column, const QJsonValue& value) const
{
    return withParam(column, QStringLiteral("is.") + valueText(value));
}

RestQuery RestQuery::in(const QString& column, const QJsonArray& values) const
{
    QStringList items;
    // Strings are quoted only when needed, and other values go through valueText. For example,
    // ["a", "b c", 3] gives in.(a,"b c",3), and an empty array gives in.().
    for (const QJsonValue& v : values)
        items.append(v.isString() ? quoteListValue(v.toString()) : valueText(v));
    return withParam(column, QStringLiteral("in.(") + items.join(QLatin1Char(',')) + QLatin1Char(')'));
}

RestQuery RestQuery::or_(const QString& filters, const QString& referencedTable) const
{
    const QString key = referencedTable.isEmpty() ? QStringLiteral("or") : referencedTable + QStringLiteral(".or");
    // The filters text is wrapped in parentheses but not checked or escaped.
    return withParam(key, QLatin1Char('(') + filters + QLatin1Char(')'));
}

RestQuery RestQuery::filter(const QString& column, const QString& op, const QString& value) const
{
    return withParam(column, op + QLatin1Char('.') + value);
}

RestQuery RestQuery::order(const QString& column, const OrderOptions& options) const
{
    QString term = column + (options.ascending ? QStringLiteral(".asc") : QStringLiteral(".desc"));
    // When nullsFirst is unset, no nulls clause is added.
    if (options.nullsFirst)
        term += *options.nullsFirst ? QStringLiteral(".nullsfirst") : QStringLiteral(".nullslast");
    const QString key = orderKey(options.referencedTable);
    RestQuery copy = *this;
    // Later calls on the same key extend the list. For example, order("a") then order("b",
    // descending) gives order=a.asc,b.desc.
    for (auto& param : copy._params) {
        if (param.first == key) {
            param.second += QLatin1Char(',') + term;
            return copy;
        }
    }
    copy._params.append({key, term});
    return copy;
}

RestQuery RestQuery::limit(int count, const QString& referencedTable) const
{
    const QString key = referencedTable.isEmpty() ? QStringLiteral("limit") : referencedTable + QStringLiteral(".limit");
    RestQuery copy = *this;
    // Unlike order, a later limit replaces the earlier one, so limit(10).limit(5) gives limit=5.
    for (auto& param : copy._params) {
        if (param.first == key) {
            param.second = QString::number(count);
            return copy;
        }
    }
    copy._params.append({key, QString::number(count)});
    return copy;
}

QString RestQuery::encodedQuery() const
{
    QByteArray out;
    auto add = [&out](const QString& key, const QString& value) {
        if (!out.isEmpty())
            out += '&';
        out += encodeComponent(key) + '=' + encodeComponent(value);
    };
    // Rows of an array insert may differ in their keys: the server fills the missing ones with null.
    if (_method == Method::Post && _payload.isArray()) {
        QStringList columns;
        for (const QJsonValue& row : _payload.toArray())
            for (const QString& key : row.toObject().keys())
                if (!columns.contains(QLatin1Char('"') + key + QLatin1Char('"')))
                    columns << QLatin1Char('"') + key + QLatin1Char('"');
        if (!columns.isEmpty())
            add(QStringLiteral("columns"), columns.join(QLatin1Char(',')));
    }
    // A GET always names its columns; a write only when rows are asked back.
    if (_columns)
        add(QStringLiteral("select"), *_columns);
    else if (_method == Method::Get)
        add(QStringLiteral("select"), QStringLiteral("*"));
    // Params keep the order in which they were added, after columns and select.
    for (const auto& [key, value] : _params)
        add(key, value);
    return QString::fromLatin1(out);
}

QByteArray RestQuery::body() const
{
    // Anything other than an object or an array, as after remove(), gives an empty body.
    if (_payload.isObject())
        return QJsonDocument(_payload.toObject()).toJson(QJsonDocument::Compact);
    if (_payload.isArray())
        return QJsonDocument(_payload.toArray()).toJson(QJsonDocument::Compact);
    return {};
}

Task<QJsonArray> RestQuery::execute() const
{
    // The query is copied into the coroutine, so the caller's object may go away before the
    // request finishes.
    return run(*this, _client);
}

Task<QJsonObject> RestQuery::single() const
{
    RestQuery copy = *this;
    // Only this copy asks for an object reply, so the server itself refuses results other than one
    // row.
    copy._wantsObject = true;
    return runSingle(std::move(copy), _client);
}

Task<std::optional<QJsonObject>> RestQuery::maybeSingle() const
{
    return runMaybeSingle(*this, _client);
}

} // namespace nelvik::backend
