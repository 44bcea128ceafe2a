#pragma once
// The REST query grammar: select trees with embeds, filters with and/or trees, orders.
// Parsing only; meaning (tables, columns, relations) is checked by RestService.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace nelvik::devserver {

struct SelectItem {
    enum class Kind { Star, Column, Embed };
    Kind kind = Kind::Column;
    QString name;   // column, or the embed's table or foreign-key column
    QString alias;  // key in the answer
    QString hint;   // embed: the foreign-key column after "!"
    bool inner = false;
    QList<SelectItem> children;
};

struct FilterNode {
    enum class Kind { Leaf, And, Or };
    Kind kind = Kind::Leaf;
    bool negate = false;
    QString column;
    QString op;       // eq neq lt lte gt gte like ilike is in
    QString value;
    QStringList list; // for "in"
    QList<FilterNode> children;
};

struct OrderTerm {
    QString column;
    bool descending = false;
    std::optional<bool> nullsFirst;
};

class QueryGrammar {
public:
    // All throw ApiError (400, PGRST100) on malformed text.
    static QList<SelectItem> parseSelect(const QString& text);
    // A filter parameter: key is the column, value "op.value" (with an optional "not.").
    static FilterNode parseFilter(const QString& column, const QString& value);
    // A logic parameter: key "or", "and", "not.or", "not.and"; value "(...)".
    static FilterNode parseLogic(const QString& key, const QString& value);
    static QList<OrderTerm> parseOrder(const QString& text);
    // The `columns` parameter: "\"a\",\"b\"" or "a,b".
    static QStringList parseColumns(const QString& text);

private:
    // `bounded`: a select or logic list, whose nesting and number of terms are limited.
    static QStringList splitTopLevel(const QString& text, const QString& context, bool bounded = false);
    static FilterNode parseTreeElement(const QString& element);
    static FilterNode parseOperator(const QString& column, const QString& expression, bool inTree);
};

} // namespace nelvik::devserver
