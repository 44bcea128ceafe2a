/*
 * Answers table requests in a REST query dialect over the SQLite database. handle picks a method
 * by the HTTP verb. parse turns the query pairs into a Parsed (select tree, order, paging, column
 * list and filter tree), and whereFor compiles the filters, inner embeds and the caller's
 * ReadRules condition into one parameterised WHERE. fetch runs that WHERE with ordering and
 * paging, and project turns the rows into JSON, fetching each embed in batched queries through
 * fetchByColumn under the same read rules. Writes check the caller with AccessPolicy, then run in
 * one transaction with the answer built inside it, and return RowChanges without hidden columns
 * for the realtime side; failures are thrown as ApiError.
 */
#include "rest_service.h"

#include "access_policy.h"
#include "api_error.h"
#include "database.h"
#include "read_rules.h"
#include "time_text.h"

#include <QJsonDocument>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <functional>

namespace nelvik::devserver {

namespace {

// These query keys are not column filters. parse catches select, order, limit, offset, columns and
// on_conflict before it asks this set, so only or, and, not.or and not.and reach parseLogic
// through it.
const QSet<QString> kReserved = {"select", "order", "limit", "offset", "columns", "on_conflict", "or", "and",
                                 "not.or", "not.and"};

// Wraps a name in double quotes as an SQL identifier; every table and column name in the generated
// SQL goes through this.
QString quoted(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

// Matches one comma-separated token exactly after trimming: "return=representation,
// missing=default" holds both, while "return=minimal" holds neither.
bool prefers(const QString& prefer, const QString& token)
{
    for (const QString& part : prefer.split(QLatin1Char(',')))
        if (part.trimmed() == token)
            return true;
    return false;
}

QByteArray compact(const QJsonArray& array) { return QJsonDocument(array).toJson(QJsonDocument::Compact); }
QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// Answers 406 with the row count, e.g. "The result contains 0 rows" when a filter matched nothing.
ApiError singleObjectError(qsizetype rows)
{
    return ApiError::rest(406, QStringLiteral("PGRST116"),
                          QStringLiteral("JSON object requested, multiple (or no) rows returned"),
                          QStringLiteral("The result contains %1 rows").arg(rows));
}

} // namespace

RestService::RestService(Database& db, const MessageCipher& cipher) : _db(db), _copies(db, cipher) {}

// A table the schema does not have answers 404 with PGRST205.
const TableDef& RestService::requireTable(const QString& name) const
{
    const TableDef* table = Schema::instance().table(name);
    if (!table)
        throw ApiError::rest(404, QStringLiteral("PGRST205"),
                             QStringLiteral("Could not find the table 'public.%1' in the schema cache").arg(name));
    return *table;
}

// Any name checked here must be a schema column, hidden ones included; otherwise the answer is 400
// with 42703.
const ColumnDef& RestService::requireColumn(const TableDef& table, const QString& name) const
{
    const ColumnDef* column = table.column(name);
    if (!column)
        throw ApiError::rest(400, QStringLiteral("42703"),
                             QStringLiteral("column %1.%2 does not exist").arg(table.name, name));
    return *column;
}

// Pairs are read in order. A later select, order, limit, offset or columns replaces an earlier
// one, while each filter key adds a node, so repeated filters are ANDed by whereFor. Order columns
// are checked at once; filter and select columns are checked only when SQL or JSON is built.
RestService::Parsed RestService::parse(const TableDef& table, const QList<QPair<QString, QString>>& query) const
{
    Parsed parsed;
    bool hasSelect = false;
    for (const auto& [key, value] : query) {
        if (key == QLatin1String("select")) {
            parsed.select = QueryGrammar::parseSelect(value);
            hasSelect = true;
        } else if (key == QLatin1String("order")) {
            parsed.order = QueryGrammar::parseOrder(value);
            for (const OrderTerm& t : parsed.order)
                requireColumn(table, t.column);
        } else if (key == QLatin1String("limit") || key == QLatin1String("offset")) {
            bool ok = false;
            const qint64 n = value.toLongLong(&ok);
            // limit and offset must be non-negative integers: "-1" or "ten" answers 400 with
            // PGRST100.
            if (!ok || n < 0)
                throw ApiError::rest(400, QStringLiteral("PGRST100"),
                                     QStringLiteral("\"failed to parse %1 parameter (%2)\"").arg(key, value));
            (key == QLatin1String("limit") ? parsed.limit : parsed.offset) = n;
        } else if (key == QLatin1String("columns")) {
            parsed.columns = QueryGrammar::parseColumns(value);
            parsed.hasColumns = true;
        } else if (key == QLatin1String("on_conflict")) {
            // on_conflict is accepted and ignored; inserts here are plain INSERTs.
            continue;
        } else if (kReserved.contains(key)) {
            parsed.filters << QueryGrammar::parseLogic(key, value);
        } else {
            parsed.filters << QueryGrammar::parseFilter(key, value);
        }
    }
    // No select means every column, as with "*".
    if (!hasSelect)
        parsed.select = QueryGrammar::parseSelect(QStringLiteral("*"));
    return parsed;
}

// Except for the service, hidden columns may not be used to tell rows apart. Ordering by one, or
// naming one anywhere inside an and/or group, is refused. A top-level filter on one passes only as
// a plain eq while a top-level plain eq on tag is also present. For a hidden column h,
// h=eq.X&tag=eq.Y passes, but h=eq.X alone or h=neq.X&tag=eq.Y is refused. Selecting hidden
// columns is not refused here; representation leaves them out.
void RestService::requireHiddenUnexposed(const TableDef& table, const Parsed& parsed, const Caller& caller) const
{
    if (caller.role == Caller::Role::Service)
        return;
    auto isHidden = [&](const QString& column) {
        const ColumnDef* c = table.column(column);
        return c && c->hidden;
    };
    // Anything that orders or compares a digest tells digests apart; only equality together with
    // the tag (the sign-in's lookup of one row) is answered.
    auto refuse = [&](const QString& column) {
        // Anonymous callers get 401, and any other non-service caller gets 403.
        return ApiError::rest(caller.role == Caller::Role::Anonymous ? 401 : 403, QStringLiteral("42501"),
                              QStringLiteral("permission denied for table %1").arg(table.name), {},
                              QStringLiteral("Column %1 may only be compared for equality together with tag.")
                                  .arg(column));
    };
    for (const OrderTerm& t : parsed.order)
        if (isHidden(t.column))
            throw refuse(t.column);
    std::function<void(const FilterNode&)> noHiddenInside = [&](const FilterNode& node) {
        if (node.kind == FilterNode::Kind::Leaf) {
            if (isHidden(node.column))
                throw refuse(node.column);
            return;
        }
        for (const FilterNode& child : node.children)
            noHiddenInside(child);
    };
    // Only top-level leaves count as the tag test; a tag filter inside a group does not.
    bool hasTag = false;
    for (const FilterNode& f : parsed.filters)
        if (f.kind == FilterNode::Kind::Leaf && !f.negate && f.op == QLatin1String("eq") && f.column == QLatin1String("tag"))
            hasTag = true;
    for (const FilterNode& f : parsed.filters) {
        if (f.kind != FilterNode::Kind::Leaf) {
            noHiddenInside(f);
        } else if (isHidden(f.column) && (f.negate || f.op != QLatin1String("eq") || !hasTag)) {
            throw refuse(f.column);
        }
    }
}

// An embed can be named two ways. A foreign-key column of this table embeds the one row it points
// to. A table name embeds along any relation between the two tables, in either direction, narrowed
// by the hint. With a relation messages.room_id to rooms.id, rooms embedding messages gives local
// id, remote room_id and to-many, while messages embedding rooms gives room_id, id and to-one. No
// candidate answers 400 PGRST200; several answer 300 PGRST201.
RestService::Link RestService::resolve(const TableDef& table, const SelectItem& embed) const
{
    const auto& relations = Schema::instance().relations();
    // "alias:fk_column(...)": the name is a foreign-key column of this table.
    if (table.column(embed.name)) {
        // The first relation on that column is taken. A column with no relation is an error, even
        // if a table of the same name exists.
        for (const Relation& r : relations)
            if (r.table == table.name && r.column == embed.name)
                return {Schema::instance().table(r.target), r.column, r.targetColumn, false};
        throw ApiError::rest(400, QStringLiteral("PGRST200"),
                             QStringLiteral("Could not find a relationship between '%1' and '%2' in the schema cache")
                                 .arg(table.name, embed.name));
    }
    const TableDef* target = Schema::instance().table(embed.name);
    if (!target)
        throw ApiError::rest(400, QStringLiteral("PGRST200"),
                             QStringLiteral("Could not find a relationship between '%1' and '%2' in the schema cache")
                                 .arg(table.name, embed.name));
    QList<Link> candidates;
    for (const Relation& r : relations) {
        // A hint keeps only relations whose foreign-key column has that name, on either side.
        if (r.table == table.name && r.target == target->name && (embed.hint.isEmpty() || embed.hint == r.column))
            candidates << Link{target, r.column, r.targetColumn, false};
        else if (r.table == target->name && r.target == table.name && (embed.hint.isEmpty() || embed.hint == r.column))
            candidates << Link{target, r.targetColumn, r.column, true};
    }
    if (candidates.isEmpty())
        throw ApiError::rest(400, QStringLiteral("PGRST200"),
                             QStringLiteral("Could not find a relationship between '%1' and '%2' in the schema cache")
                                 .arg(table.name, embed.name),
                             embed.hint.isEmpty() ? QString() : QStringLiteral("hint: %1").arg(embed.hint));
    if (candidates.size() > 1)
        throw ApiError::rest(300, QStringLiteral("PGRST201"),
                             QStringLiteral("Could not embed because more than one relationship was found for '%1' "
                                            "and '%2'").arg(table.name, embed.name),
                             {}, QStringLiteral("Name the foreign key column after \"!\", e.g. %1!column(...)")
                                     .arg(embed.name));
    return candidates.first();
}

// Compiles one filter node into SQL with ? marks and appends their values to where.params in the
// same order. A group compiles each child into its own Where and joins them with AND or OR in
// parentheses; an empty group becomes (1), and a negated group gets NOT in front.
void RestService::filterSql(const TableDef& table, const FilterNode& node, const QString& alias, Where& where) const
{
    if (node.kind != FilterNode::Kind::Leaf) {
        QStringList parts;
        for (const FilterNode& child : node.children) {
            Where w;
            filterSql(table, child, alias, w);
            parts << w.sql;
            where.params << w.params;
        }
        const QString joiner = node.kind == FilterNode::Kind::And ? QStringLiteral(" AND ") : QStringLiteral(" OR ");
        where.sql = QLatin1Char('(') + (parts.isEmpty() ? QStringLiteral("1") : parts.join(joiner)) + QLatin1Char(')');
        if (node.negate)
            where.sql = QStringLiteral("NOT ") + where.sql;
        return;
    }
    // An unknown column answers 400 here, so filter columns are checked only when SQL is built.
    const ColumnDef& column = requireColumn(table, node.column);
    const QString col = alias + QLatin1Char('.') + quoted(column.name);
    QString sql;
    static const QHash<QString, QString> comparisons = {{"eq", "="}, {"neq", "<>"}, {"lt", "<"},
                                                        {"lte", "<="}, {"gt", ">"},  {"gte", ">="}};
    // The comparison value is bound as textToStored gives it for this column, not as the raw query
    // text.
    if (comparisons.contains(node.op)) {
        sql = QStringLiteral("%1 %2 ?").arg(col, comparisons.value(node.op));
        where.params << Database::textToStored(column, node.value);
    } else if (node.op == QLatin1String("like") || node.op == QLatin1String("ilike")) {
        // like and ilike call the SQL functions nv_like and nv_ilike with the pattern as given,
        // e.g. body=like.*hi* binds *hi*.
        sql = QStringLiteral("nv_%1(%2, ?)").arg(node.op, col);
        where.params << node.value;
    } else if (node.op == QLatin1String("is")) {
        // is.null and is.unknown test for NULL on any column; other is values need a bool column
        // and compare with 1 for true, or 0 otherwise, and any other column type answers 400.
        if (node.value == QLatin1String("null") || node.value == QLatin1String("unknown"))
            sql = col + QStringLiteral(" IS NULL");
        else if (column.type != ColumnType::Bool)
            throw ApiError::rest(400, QStringLiteral("42804"),
                                 QStringLiteral("argument of IS %1 must be type boolean").arg(node.value.toUpper()));
        else
            sql = QStringLiteral("%1 = %2").arg(col, node.value == QLatin1String("true") ? "1" : "0");
    } else if (node.op == QLatin1String("in")) {
        QStringList marks;
        for (const QString& v : node.list) {
            marks << QStringLiteral("?");
            where.params << Database::textToStored(column, v);
        }
        // An empty in list becomes 0, so in.() matches no row and not.in.() matches every row.
        sql = marks.isEmpty() ? QStringLiteral("0") : QStringLiteral("%1 IN (%2)").arg(col, marks.join(','));
    }
    where.sql = node.negate ? QStringLiteral("NOT (%1)").arg(sql) : sql;
}

// Parts are ANDed in a fixed order, and each part's params are appended in the same order: first
// the filters, then an EXISTS per inner embed at this level, then the table's read rule for
// reader. With no parts the condition is 1.
RestService::Where RestService::whereFor(const TableDef& table, const Parsed& parsed, const QString& alias,
                                         const Caller& reader) const
{
    Where where;
    QStringList parts;
    for (const FilterNode& f : parsed.filters) {
        Where w;
        filterSql(table, f, alias, w);
        parts << w.sql;
        where.params << w.params;
    }
    // An inner embed keeps only rows that have a match.
    for (const SelectItem& item : parsed.select) {
        if (item.kind != SelectItem::Kind::Embed || !item.inner)
            continue;
        // For example, rooms with an inner messages embed adds EXISTS (SELECT 1 FROM "messages" AS
        // e WHERE e."room_id" = t0."id" ...), with the messages read rule on e ANDed inside.
        const Link link = resolve(table, item);
        // A match the reader may not see is no match.
        const std::optional<ReadRules::Condition> hidden = ReadRules::condition(link.target->name, reader, QStringLiteral("e"));
        parts << QStringLiteral("EXISTS (SELECT 1 FROM %1 AS e WHERE e.%2 = %3.%4%5)")
                     .arg(quoted(link.target->name), quoted(link.remoteColumn), alias, quoted(link.localColumn),
                          hidden ? QStringLiteral(" AND ") + hidden->sql : QString());
        if (hidden)
            where.params << hidden->params;
    }
    // No condition means every row may be read; otherwise the condition is bound on alias like the
    // filters.
    if (const std::optional<ReadRules::Condition> rule = ReadRules::condition(table.name, reader, alias)) {
        parts << rule->sql;
        where.params << rule->params;
    }
    where.sql = parts.isEmpty() ? QStringLiteral("1") : parts.join(QStringLiteral(" AND "));
    return where;
}

// Lists every column in schema order, hidden ones too, as alias."column". fullRow and project read
// values by schema position, so this order must match table.columns.
QString RestService::allColumns(const TableDef& table, const QString& alias) const
{
    // Built once per table: every query of the table names all its columns.
    static QHash<QString, QString> cache;
    // Cached per table and alias, e.g. messages/t0, for the life of the process.
    const QString key = table.name + QLatin1Char('/') + alias;
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    QStringList cols;
    for (const ColumnDef& c : table.columns)
        cols << alias + QLatin1Char('.') + quoted(c.name);
    return *cache.insert(key, cols.join(QStringLiteral(", ")));
}

// Column indexes in key order: a JSON object filled in key order only ever appends.
static const QList<int>& sortedColumns(const TableDef& table)
{
    // Cached per table name. For columns id, body, created_at the order is 1, 2, 0, that is body,
    // created_at, id.
    static QHash<QString, QList<int>> cache;
    auto it = cache.find(table.name);
    if (it == cache.end()) {
        QList<int> order;
        for (int i = 0; i < table.columns.size(); ++i)
            order << i;
        std::sort(order.begin(), order.end(),
                  [&](int a, int b) { return table.columns.at(a).name < table.columns.at(b).name; });
        it = cache.insert(table.name, order);
    }
    return *it;
}

// Builds every column, hidden ones included, keyed by name. A row shorter than the table, or an
// empty one when a lookup found nothing, leaves the missing columns out.
QJsonObject RestService::fullRow(const TableDef& table, const QVariantList& row) const
{
    QJsonObject obj;
    for (int i : sortedColumns(table))
        if (i < row.size())
            obj.insert(table.columns.at(i).name, Database::toJson(table.columns.at(i), row.at(i)));
    return obj;
}

// The full row minus hidden columns; this is what every RowChange here carries.
QJsonObject RestService::publicRow(const TableDef& table, const QJsonObject& full)
{
    QJsonObject out = full;
    for (const ColumnDef& c : table.columns)
        if (c.hidden)
            out.remove(c.name);
    return out;
}

// Selects every column of the matching rows, which project later narrows. Order terms become SQL
// with the hosted null placement, and rowid breaks ties. limit and offset are bound after the
// WHERE params, matching the placeholders' order.
QList<QVariantList> RestService::fetch(const TableDef& table, const Parsed& parsed, const Caller& reader)
{
    Where where = whereFor(table, parsed, QStringLiteral("t0"), reader);
    QString sql = QStringLiteral("SELECT %1 FROM %2 AS t0 WHERE %3")
                      .arg(allColumns(table, QStringLiteral("t0")), quoted(table.name), where.sql);
    QStringList order;
    for (const OrderTerm& t : parsed.order) {
        // The hosted default: nulls last ascending, first descending.
        const bool nullsFirst = t.nullsFirst.value_or(t.descending);
        const QString col = QStringLiteral("t0.") + quoted(t.column);
        // SQLite sorts nulls first ascending and last descending. Where that is the order asked
        // for, the column alone keeps the term index-friendly (a null test would stand between
        // the column and a range filter on it, and the page query would sort the whole room).
        if (nullsFirst == t.descending)
            order << QStringLiteral("(%1 IS NULL) %2").arg(col, nullsFirst ? "DESC" : "ASC");
        // For example, order=created_at.desc gives (t0."created_at" IS NULL) DESC, t0."created_at"
        // DESC, t0.rowid DESC, while order=created_at.asc.nullsfirst gives the column alone.
        order << QStringLiteral("%1 %2").arg(col, t.descending ? "DESC" : "ASC");
    }
    // Ties keep insertion order, walked the same way as the last term so an index serves it.
    order << QStringLiteral("t0.rowid %1").arg(!parsed.order.isEmpty() && parsed.order.last().descending ? "DESC" : "ASC");
    sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    // An offset alone binds LIMIT -1, which SQLite reads as no limit: offset=20 binds -1 and 20.
    if (parsed.limit || parsed.offset) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        where.params << QVariant(qlonglong(parsed.limit.value_or(-1))) << QVariant(qlonglong(parsed.offset.value_or(0)));
    }
    return _db.query(sql, where.params);
}

// Looks rows up by one column's values in chunks of 500, each chunk its own query, so no query has
// more than 500 marks plus the rule's. Rows come chunk by chunk, each in rowid order rather than
// the order of values, so callers that need request order must reorder them. With a reader its
// read rule is ANDed in; without one every matching row comes back. No values means no query.
QList<QVariantList> RestService::fetchByColumn(const TableDef& table, const QString& column, const QVariantList& values,
                                               const Caller* reader)
{
    const std::optional<ReadRules::Condition> rule =
        reader ? ReadRules::condition(table.name, *reader, QStringLiteral("t0")) : std::nullopt;
    QList<QVariantList> rows;
    constexpr qsizetype kChunk = 500;
    for (qsizetype start = 0; start < values.size(); start += kChunk) {
        const QVariantList chunk = values.mid(start, kChunk);
        QStringList marks(chunk.size(), QStringLiteral("?"));
        QVariantList params = chunk;
        // The rule's params follow the chunk's, just as its condition follows the IN list.
        if (rule)
            params << rule->params;
        rows << _db.query(QStringLiteral("SELECT %1 FROM %2 AS t0 WHERE t0.%3 IN (%4)%5 ORDER BY t0.rowid")
                              .arg(allColumns(table, QStringLiteral("t0")), quoted(table.name), quoted(column),
                                   marks.join(','), rule ? QStringLiteral(" AND ") + rule->sql : QString()),
                          params);
    }
    return rows;
}

// Projects rows into JSON by the select items, recursing into each embed's own items. Embeds are
// fetched first, one fetchByColumn per embed for all rows together and under the reader's read
// rules, and grouped by the remote key's text. Then each row is built item by item.
QJsonArray RestService::project(const TableDef& table, const QList<QVariantList>& rows, const QList<SelectItem>& items,
                                bool includeHidden, const Caller& reader)
{
    auto indexOf = [&](const QString& name) {
        for (int i = 0; i < table.columns.size(); ++i)
            if (table.columns.at(i).name == name)
                return i;
        return -1;
    };
    // Embedded rows, fetched once per embed for all rows.
    struct Embedded {
        Link link;
        int localIndex = -1;
        QHash<QString, QJsonArray> byKey;
    };
    QList<Embedded> embeds;
    for (const SelectItem& item : items) {
        // Column items are checked up front, so indexOf finds them below.
        if (item.kind == SelectItem::Kind::Column)
            requireColumn(table, item.name);
        if (item.kind != SelectItem::Kind::Embed)
            continue;
        Embedded e;
        e.link = resolve(table, item);
        e.localIndex = indexOf(e.link.localColumn);
        QVariantList keys;
        QSet<QString> seen;
        // Collects distinct non-null keys, compared by text, so a key shared by a hundred rows is
        // looked up once.
        for (const QVariantList& row : rows) {
            const QVariant v = row.value(e.localIndex);
            if (!v.isNull() && !seen.contains(v.toString())) {
                seen.insert(v.toString());
                keys << v;
            }
        }
        // Rows the reader may not read are not fetched, so such an embed shows as null or as an
        // empty list.
        const QList<QVariantList> targetRows = fetchByColumn(*e.link.target, e.link.remoteColumn, keys, &reader);
        const QJsonArray projected = project(*e.link.target, targetRows, item.children, includeHidden, reader);
        int remoteIndex = -1;
        for (int i = 0; i < e.link.target->columns.size(); ++i)
            if (e.link.target->columns.at(i).name == e.link.remoteColumn)
                remoteIndex = i;
        for (int i = 0; i < targetRows.size(); ++i)
            e.byKey[targetRows.at(i).value(remoteIndex).toString()].append(projected.at(i));
        embeds << e;
    }

    QJsonArray out;
    for (const QVariantList& row : rows) {
        QJsonObject obj;
        bool keep = true;
        int embedIndex = 0;
        for (const SelectItem& item : items) {
            // "*" adds every column in key order, leaving out hidden ones unless includeHidden is
            // set.
            if (item.kind == SelectItem::Kind::Star) {
                for (int i : sortedColumns(table))
                    if (includeHidden || !table.columns.at(i).hidden)
                        obj.insert(table.columns.at(i).name, Database::toJson(table.columns.at(i), row.value(i)));
            } else if (item.kind == SelectItem::Kind::Column) {
                // A column item is keyed by its alias; a hidden column is left out without an
                // error unless includeHidden is set.
                const int i = indexOf(item.name);
                if (includeHidden || !table.columns.at(i).hidden)
                    obj.insert(item.alias, Database::toJson(table.columns.at(i), row.value(i)));
            } else {
                // Embeds are taken in the order of the items, which is the order in which they
                // were fetched above.
                const Embedded& e = embeds.at(embedIndex++);
                const QVariant key = row.value(e.localIndex);
                const QJsonArray matches = key.isNull() ? QJsonArray() : e.byKey.value(key.toString());
                // A to-many embed is an array, possibly empty; a to-one embed is the first match
                // or null. An inner embed without a match drops the whole row.
                if (e.link.toMany) {
                    obj.insert(item.alias, matches);
                    if (item.inner && matches.isEmpty())
                        keep = false;
                } else {
                    obj.insert(item.alias, matches.isEmpty() ? QJsonValue(QJsonValue::Null) : matches.first());
                    if (item.inner && matches.isEmpty())
                        keep = false;
                }
            }
        }
        if (keep)
            out.append(obj);
    }
    return out;
}

// Hidden columns are always left out here. A single-object request needs exactly one row after
// projection, so rows dropped by inner embeds do not count.
QByteArray RestService::representation(const TableDef& table, const QList<QVariantList>& rows, const Parsed& parsed,
                                       const RestRequest& request, const Caller& reader)
{
    const QJsonArray data = project(table, rows, parsed.select, false, reader);
    if (request.wantsObject) {
        if (data.size() != 1)
            throw singleObjectError(data.size());
        return compact(data.first().toObject());
    }
    return compact(data);
}

// The table is resolved before the verb, so an unknown table answers 404 whatever the method; HEAD
// is served as GET.
RestResult RestService::handle(const RestRequest& request, const Caller& caller)
{
    const TableDef& table = requireTable(request.table);
    if (request.method == QLatin1String("GET") || request.method == QLatin1String("HEAD"))
        return get(table, request, caller);
    if (request.method == QLatin1String("POST"))
        return post(table, request, caller);
    if (request.method == QLatin1String("PATCH"))
        return patch(table, request, caller);
    if (request.method == QLatin1String("DELETE"))
        return remove(table, request, caller);
    throw ApiError::rest(405, QStringLiteral("PGRST117"), QStringLiteral("Unsupported HTTP method: %1").arg(request.method));
}

// The caller sees only what fetch's read rule lets through, and can filter on hidden columns only
// as requireHiddenUnexposed allows.
RestResult RestService::get(const TableDef& table, const RestRequest& request, const Caller& caller)
{
    const Parsed parsed = parse(table, request.query);
    requireHiddenUnexposed(table, parsed, caller);
    const QList<QVariantList> rows = fetch(table, parsed, caller);
    RestResult result;
    result.status = 200;
    result.body = representation(table, rows, parsed, request, caller);
    return result;
}

// Reads as the service, so there is no hidden-column check and no read rule; includeHidden decides
// whether hidden columns appear.
QJsonArray RestService::select(const QString& tableName, const QList<QPair<QString, QString>>& query, bool includeHidden)
{
    const TableDef& table = requireTable(tableName);
    const Parsed parsed = parse(table, query);
    Caller service;
    service.role = Caller::Role::Service;
    return project(table, fetch(table, parsed, service), parsed.select, includeHidden, service);
}

namespace {

// An object body becomes a one-row array. An array is accepted only when allowArray is set, and
// every element must be an object; invalid JSON or a scalar answers 400 PGRST102.
QJsonArray bodyRows(const QByteArray& body, bool allowArray)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || (!doc.isObject() && !doc.isArray()))
        throw ApiError::rest(400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"),
                             error.error != QJsonParseError::NoError ? error.errorString() : QString());
    if (doc.isObject())
        return QJsonArray{doc.object()};
    if (!allowArray)
        throw ApiError::rest(400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"),
                             QStringLiteral("expected an object"));
    for (const QJsonValue& v : doc.array())
        if (!v.isObject())
            throw ApiError::rest(400, QStringLiteral("PGRST102"), QStringLiteral("All object keys must match"));
    return doc.array();
}

// Every key must be a schema column, hidden ones included; the first unknown key answers 400
// PGRST204.
void checkKeys(const TableDef& table, const QJsonObject& row)
{
    for (auto it = row.begin(); it != row.end(); ++it)
        if (!table.column(it.key()))
            throw ApiError::rest(400, QStringLiteral("PGRST204"),
                                 QStringLiteral("Could not find the '%1' column of '%2' in the schema cache")
                                     .arg(it.key(), table.name));
}

} // namespace

// Inserts in a transaction of its own, with no access policy; any throw rolls back every row and
// is passed on.
QJsonArray RestService::insertRows(const QString& tableName, const QJsonArray& rows, QList<RowChange>* changes)
{
    const TableDef& table = requireTable(tableName);
    _db.begin();
    try {
        const QJsonArray out = insertInTransaction(table, rows, changes);
        _db.commit();
        return out;
    } catch (...) {
        _db.rollback();
        throw;
    }
}

// Inserts each row, then reads it back by id so the answer holds what the database stored,
// defaults included. It must run inside a transaction, which the caller commits or rolls back.
QJsonArray RestService::insertInTransaction(const TableDef& table, const QJsonArray& rows, QList<RowChange>* changes)
{
    QJsonArray out;
    for (const QJsonValue& v : rows) {
        QJsonObject row = v.toObject();
        checkKeys(table, row);
        // An id that is missing, empty or not a string is replaced by a new UUID without braces.
        if (table.hasId() && row.value(QStringLiteral("id")).toString().isEmpty())
            row.insert(QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces));
        // Where the table has created_at, a missing or null value becomes the local time now.
        if (table.column(QStringLiteral("created_at"))
            && (row.value(QStringLiteral("created_at")).isNull() || row.value(QStringLiteral("created_at")).isUndefined()))
            row.insert(QStringLiteral("created_at"), TimeText::nowLocal());
        QStringList cols, marks;
        QVariantList params;
        for (auto it = row.begin(); it != row.end(); ++it) {
            const ColumnDef* c = table.column(it.key());
            // A null bool is left out of the INSERT, so the column's own default applies.
            if (c->type == ColumnType::Bool && it.value().isNull())
                continue;
            cols << quoted(c->name);
            marks << QStringLiteral("?");
            params << Database::toStored(*c, it.value(), table.name);
        }
        _db.query(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(quoted(table.name), cols.join(','), marks.join(',')),
                  params);
        // Read back with no reader, so the read rules cannot hide the row just written.
        const auto stored = fetchByColumn(table, QStringLiteral("id"), {row.value(QStringLiteral("id")).toString()});
        const QJsonObject full = fullRow(table, stored.value(0));
        out.append(full);
        if (changes)
            changes->append({table.name, QStringLiteral("INSERT"), publicRow(table, full), {}});
    }
    return out;
}

// All checks run before the transaction: the hidden-column rule, writer rights, the body, and each
// row's checkInsert. Any refusal throws before a single row is written.
RestResult RestService::post(const TableDef& table, const RestRequest& request, const Caller& caller)
{
    const Parsed parsed = parse(table, request.query);
    requireHiddenUnexposed(table, parsed, caller);
    AccessPolicy policy(_db, caller);
    policy.requireWriter(table.name);
    const QJsonArray given = bodyRows(request.body, true);
    const bool missingDefault = prefers(request.prefer, QStringLiteral("missing=default"));
    // With a column list (array inserts), every row carries exactly those columns: a missing
    // key is null, or the column's default when the client asked for defaults.
    QStringList columnSet = parsed.columns;
    // Without a columns parameter, a multi-row body uses the union of all keys in first-seen
    // order. [{"a":1},{"b":2}] gives columns a and b and rows {a:1,b:null} and {a:null,b:2}, or
    // {a:1} and {b:2} with missing=default. A single row is taken as given.
    if (!parsed.hasColumns && given.size() > 1)
        for (const QJsonValue& v : given)
            for (const QString& k : v.toObject().keys())
                if (!columnSet.contains(k))
                    columnSet << k;
    QJsonArray rows;
    for (const QJsonValue& v : given) {
        const QJsonObject in = v.toObject();
        checkKeys(table, in);
        QJsonObject row;
        if (columnSet.isEmpty()) {
            row = in;
        } else {
            for (const QString& c : columnSet) {
                // Names in the columns parameter must be table columns, even when a row lacks
                // them.
                requireColumn(table, c);
                if (in.contains(c))
                    row.insert(c, in.value(c));
                else if (!missingDefault)
                    row.insert(c, QJsonValue::Null);
            }
        }
        policy.checkInsert(table.name, row);
        // Rows of messages from a non-service caller pass through _copies.fill before the insert;
        // other tables and the service insert rows as given.
        if (!policy.isService() && table.name == QLatin1String("messages"))
            row = _copies.fill(row);
        rows.append(row);
    }
    RestResult result;
    result.status = 201;
    // The answer is part of the write: a single-object answer over other than one row undoes it.
    _db.begin();
    try {
        const QJsonArray inserted = insertInTransaction(table, rows, &result.changes);
        // return=representation reads the rows back and projects them for the caller, embeds
        // included.
        if (prefers(request.prefer, QStringLiteral("return=representation"))) {
            QVariantList ids;
            for (const QJsonValue& r : inserted)
                ids << r.toObject().value(QStringLiteral("id")).toString();
            // Keep the order of the request.
            QList<QVariantList> stored = fetchByColumn(table, QStringLiteral("id"), ids);
            QHash<QString, QVariantList> byId;
            for (const QVariantList& r : stored)
                byId.insert(r.value(0).toString(), r);
            QList<QVariantList> ordered;
            for (const QVariant& id : ids)
                ordered << byId.value(id.toString());
            result.body = representation(table, ordered, parsed, request, caller);
        } else if (request.wantsObject && inserted.size() != 1) {
            throw singleObjectError(inserted.size());
        }
        _db.commit();
    } catch (...) {
        _db.rollback();
        throw;
    }
    return result;
}

// Picks the rows as a read does, then applies the same SET to each by id. Rows the caller may not
// read or update are quietly left out. A row that checkUpdate refuses throws before the
// transaction, so nothing changes.
RestResult RestService::patch(const TableDef& table, const RestRequest& request, const Caller& caller)
{
    const Parsed parsed = parse(table, request.query);
    requireHiddenUnexposed(table, parsed, caller);
    AccessPolicy policy(_db, caller);
    policy.requireWriter(table.name);
    // The body must be one object; its keys are the columns to set and are checked against the
    // schema.
    const QJsonObject changes = bodyRows(request.body, false).first().toObject();
    checkKeys(table, changes);
    // Without filters only the service may update; everyone else gets 400 21000.
    if (parsed.filters.isEmpty() && caller.role != Caller::Role::Service)
        throw ApiError::rest(400, QStringLiteral("21000"), QStringLiteral("UPDATE requires a WHERE clause"));
    Parsed matchOnly = parsed;
    // With the select cleared, inner embeds add no EXISTS condition, so only the filters and the
    // read rule pick the rows; order, limit and offset still apply.
    matchOnly.select.clear();
    // Rows the caller may not change are left out, as if the filters had not matched them.
    QList<QVariantList> before;
    for (const QVariantList& row : fetch(table, matchOnly, caller)) {
        const QJsonObject old = fullRow(table, row);
        if (!policy.mayUpdate(table.name, old, changes))
            continue;
        policy.checkUpdate(table.name, old, changes);
        before << row;
    }
    // One SET list and one param list serve every row. An empty body runs no UPDATE, yet every
    // picked row is still reported as changed.
    QStringList sets;
    QVariantList params;
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        sets << quoted(it.key()) + QStringLiteral(" = ?");
        params << Database::toStored(*table.column(it.key()), it.value(), table.name);
    }
    RestResult result;
    _db.begin();
    try {
        QVariantList ids;
        for (const QVariantList& row : before) {
            // The value in the row's first stored column is taken as its id, both for the UPDATE
            // and for the read back.
            ids << row.value(0);
            if (!sets.isEmpty())
                _db.query(QStringLiteral("UPDATE %1 SET %2 WHERE id = ?").arg(quoted(table.name), sets.join(',')),
                          QVariantList(params) << row.value(0));
        }
        // Read back without a reader, so a row the change moved out of the caller's read rule is
        // still reported.
        const QList<QVariantList> after = fetchByColumn(table, QStringLiteral("id"), ids);
        QHash<QString, QVariantList> afterById;
        for (const QVariantList& r : after)
            afterById.insert(r.value(0).toString(), r);
        QList<QVariantList> ordered;
        // Changes and answer follow the order in which the rows were picked, and each change
        // carries the public new and old rows.
        for (const QVariantList& old : before) {
            const QVariantList now = afterById.value(old.value(0).toString());
            ordered << now;
            result.changes.append({table.name, QStringLiteral("UPDATE"), publicRow(table, fullRow(table, now)),
                                   publicRow(table, fullRow(table, old))});
        }
        // Answers 200 with a body for return=representation, else 204. A single-object request
        // over anything other than one row throws, which rolls the update back.
        if (prefers(request.prefer, QStringLiteral("return=representation"))) {
            result.status = 200;
            result.body = representation(table, ordered, parsed, request, caller);
        } else {
            if (request.wantsObject && ordered.size() != 1)
                throw singleObjectError(ordered.size());
            result.status = 204;
        }
        _db.commit();
    } catch (...) {
        _db.rollback();
        result.changes.clear();
        throw;
    }
    return result;
}

// Picks rows as patch does, keeps those that mayDelete allows, and deletes them one by one by id.
RestResult RestService::remove(const TableDef& table, const RestRequest& request, const Caller& caller)
{
    const Parsed parsed = parse(table, request.query);
    requireHiddenUnexposed(table, parsed, caller);
    AccessPolicy policy(_db, caller);
    policy.requireWriter(table.name);
    if (parsed.filters.isEmpty() && caller.role != Caller::Role::Service)
        throw ApiError::rest(400, QStringLiteral("21000"), QStringLiteral("DELETE requires a WHERE clause"));
    Parsed matchOnly = parsed;
    matchOnly.select.clear();
    QList<QVariantList> before;
    for (const QVariantList& row : fetch(table, matchOnly, caller))
        if (policy.mayDelete(table.name, fullRow(table, row)))
            before << row;
    RestResult result;
    result.status = 204;
    _db.begin();
    try {
        // The answer is built before the rows go, as the database returns deleted rows.
        if (prefers(request.prefer, QStringLiteral("return=representation"))) {
            result.status = 200;
            result.body = representation(table, before, parsed, request, caller);
        } else if (request.wantsObject && before.size() != 1) {
            throw singleObjectError(before.size());
        }
        // Each row is deleted by the value in its first stored column, matched against id.
        for (const QVariantList& row : before)
            _db.query(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(quoted(table.name)), {row.value(0)});
        _db.commit();
    } catch (...) {
        _db.rollback();
        throw;
    }
    // Changes are built only after the commit and carry every public column of the old row; the
    // realtime hub sends on only its id.
    for (const QVariantList& row : before)
        result.changes.append({table.name, QStringLiteral("DELETE"), {}, publicRow(table, fullRow(table, row))});
    return result;
}

} // namespace nelvik::devserver
