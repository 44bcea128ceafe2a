/*
 * Parses the text of REST query parameters into SelectItem trees, FilterNode trees and OrderTerm
 * lists, and throws a 400 PGRST100 ApiError on malformed input. splitTopLevel is the shared
 * splitter: it cuts a list only at commas outside parentheses and double quotes, so nested embeds
 * and logic groups stay whole for the recursive calls of parseSelect and parseTreeElement. Plain
 * filters and and/or trees both end in parseOperator, and only the tree path unquotes values. The
 * nesting and term limits apply only where splitTopLevel is called bounded.
 */
#include "query_grammar.h"

#include "api_error.h"

namespace nelvik::devserver {

namespace {

// The operators parseOperator accepts; any other word after the column is rejected.
const QStringList kOperators = {"eq", "neq", "lt", "lte", "gt", "gte", "like", "ilike", "is", "in"};

// Far beyond what a client asks for (the app nests embeds two deep and ORs a handful of
// terms), and small enough that parsing stays linear and the recursion shallow.
constexpr int kMaxNesting = 32;
constexpr qsizetype kMaxTerms = 1000;

ApiError parseError(const QString& what, const QString& details = {})
{
    // Gives messages such as "failed to parse order (x)", and details carries the specific reason.
    return ApiError::rest(400, QStringLiteral("PGRST100"),
                          QStringLiteral("\"failed to parse %1\"").arg(what), details);
}

// Strips surrounding double quotes and resolves backslash escapes inside them.
QString unquote(const QString& text)
{
    // Only a text that both starts and ends with a quote is unwrapped; a bare name comes back
    // unchanged.
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'))) {
        QString out;
        for (qsizetype i = 1; i + 1 < text.size(); ++i) {
            QChar c = text.at(i);
            // A backslash makes the next character literal, except the closing quote: a backslash
            // just before it is kept, so "a\" gives a\.
            if (c == QLatin1Char('\\') && i + 2 < text.size())
                c = text.at(++i);
            out += c;
        }
        return out;
    }
    return text;
}

bool isIdentifier(const QString& s)
{
    if (s.isEmpty())
        return false;
    // Letters, digits and underscore only, judged by Unicode, so a name never holds quotes, dots,
    // colons or parentheses.
    for (QChar c : s)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_')))
            return false;
    return true;
}

} // namespace

QStringList QueryGrammar::splitTopLevel(const QString& text, const QString& context, bool bounded)
{
    QStringList parts;
    QString current;
    int depth = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Inside quotes every character is copied, commas and parentheses included. A backslash
        // copies the next character too, so an escaped quote does not end the quoted run.
        if (quoted) {
            current += c;
            if (c == QLatin1Char('\\') && i + 1 < text.size())
                current += text.at(++i);
            else if (c == QLatin1Char('"'))
                quoted = false;
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char('(')) {
            // Depth is counted in every split, but only a bounded split rejects nesting deeper
            // than 32.
            if (++depth > kMaxNesting && bounded)
                throw parseError(context, QStringLiteral("nested more than %1 deep").arg(kMaxNesting));
        } else if (c == QLatin1Char(')')) {
            // A closing parenthesis without an opener is rejected at once.
            if (--depth < 0)
                throw parseError(context, QStringLiteral("unexpected \")\""));
        } else if (c == QLatin1Char(',') && depth == 0) {
            // With 999 terms stored, current is the 1000th term and this comma would open a
            // 1001st, so at most 1000 terms pass.
            if (bounded && parts.size() + 1 >= kMaxTerms) // the part after this comma is one too many
                throw parseError(context, QStringLiteral("more than %1 terms").arg(kMaxTerms));
            parts << current;
            current.clear();
            continue;
        }
        current += c;
    }
    // Parentheses or quotes still open at the end are rejected, so each returned part is balanced.
    if (depth != 0 || quoted)
        throw parseError(context, QStringLiteral("unbalanced parentheses or quotes"));
    // The text after the last comma is always a part, so "a," gives "a" and "", and an empty text
    // gives one empty part. Callers check for empty parts.
    parts << current;
    return parts;
}

QList<SelectItem> QueryGrammar::parseSelect(const QString& raw)
{
    // White space outside quotes carries no meaning.
    QString text;
    bool quoted = false;
    for (QChar c : raw) {
        // Each double quote toggles the state, so spaces inside quoted aliases survive and all
        // other white space is dropped before splitting.
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (!quoted && c.isSpace())
            continue;
        text += c;
    }
    QList<SelectItem> items;
    // An empty select means all columns. Through the recursion, an embed with empty parentheses
    // such as "author()" also gets a star.
    if (text.isEmpty())
        text = QStringLiteral("*");
    for (const QString& part : splitTopLevel(text, QStringLiteral("select parameter (%1)").arg(raw), true)) {
        if (part.isEmpty())
            throw parseError(QStringLiteral("select parameter (%1)").arg(raw), QStringLiteral("empty item"));
        SelectItem item;
        // The first parenthesis starts an embed, and its inside without the outer pair is parsed
        // recursively. For example, "author:users(name,tag)" gives the children name and tag.
        const qsizetype paren = part.indexOf(QLatin1Char('('));
        QString head = paren >= 0 ? part.left(paren) : part;
        if (paren >= 0) {
            if (!part.endsWith(QLatin1Char(')')))
                throw parseError(QStringLiteral("select parameter (%1)").arg(raw),
                                 QStringLiteral("text after an embed: %1").arg(part));
            item.kind = SelectItem::Kind::Embed;
            item.children = parseSelect(part.mid(paren + 1, part.size() - paren - 2));
        }
        // A cast ("col::text") is accepted and ignored: values already travel as JSON.
        const qsizetype cast = head.indexOf(QStringLiteral("::"));
        if (cast >= 0)
            head = head.left(cast);
        // One colon separates alias from name, as in "who:sender_name". The cast was cut off first
        // so its "::" is not taken for this colon.
        const qsizetype colon = head.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            item.alias = unquote(head.left(colon));
            head = head.mid(colon + 1);
        }
        if (item.kind == SelectItem::Kind::Embed) {
            // After each "!" comes inner, left or a hint. A later word overrides an earlier one,
            // so with two hints the last one is kept.
            const QStringList bits = head.split(QLatin1Char('!'));
            item.name = bits.first();
            for (qsizetype i = 1; i < bits.size(); ++i) {
                if (bits.at(i) == QLatin1String("inner"))
                    item.inner = true;
                else if (bits.at(i) == QLatin1String("left"))
                    item.inner = false;
                else
                    item.hint = bits.at(i);
            }
        } else if (head == QLatin1String("*")) {
            item.kind = SelectItem::Kind::Star;
            item.name = head;
        } else {
            item.name = unquote(head);
        }
        // Embed names are checked after the "!" parts are split off, and column names after
        // unquoting. For example, "users!fk" needs only "users" to be an identifier.
        if (item.kind != SelectItem::Kind::Star && !isIdentifier(item.name))
            throw parseError(QStringLiteral("select parameter (%1)").arg(raw),
                             QStringLiteral("unexpected \"%1\"").arg(head));
        // Without an alias, the answer's key is the name itself.
        if (item.alias.isEmpty())
            item.alias = item.name;
        items << item;
    }
    return items;
}

FilterNode QueryGrammar::parseOperator(const QString& column, const QString& expression, bool inTree)
{
    FilterNode node;
    node.column = column;
    QString rest = expression;
    if (rest.startsWith(QStringLiteral("not."))) {
        node.negate = true;
        rest = rest.mid(4);
    }
    const qsizetype dot = rest.indexOf(QLatin1Char('.'));
    node.op = dot < 0 ? rest : rest.left(dot);
    // An expression without a dot, such as "eq5", fails here with the whole text reported as its
    // operator.
    if (dot < 0 || !kOperators.contains(node.op))
        throw parseError(QStringLiteral("filter (%1)").arg(expression),
                         QStringLiteral("unknown operator \"%1\"").arg(node.op));
    QString value = rest.mid(dot + 1);
    if (node.op == QLatin1String("in")) {
        if (!value.startsWith(QLatin1Char('(')) || !value.endsWith(QLatin1Char(')')))
            throw parseError(QStringLiteral("filter (in.%1)").arg(value), QStringLiteral("expected a list"));
        const QString inside = value.mid(1, value.size() - 2);
        // Empty parentheses give an empty list rather than one empty value.
        if (!inside.isEmpty())
            for (const QString& v : splitTopLevel(inside, QStringLiteral("filter (in.%1)").arg(value)))
                node.list << unquote(v);
    } else if (node.op == QLatin1String("is")) {
        const QString v = value.toLower();
        if (v != QLatin1String("null") && v != QLatin1String("true") && v != QLatin1String("false")
            && v != QLatin1String("unknown"))
            throw parseError(QStringLiteral("filter (is.%1)").arg(value), QStringLiteral("expected null, true or false"));
        // null, true, false and unknown are accepted in any case and stored lower-cased.
        node.value = v;
    } else {
        // Tree values may be quoted to carry commas or parentheses, so they are unquoted. A plain
        // filter value is taken literally.
        node.value = inTree ? unquote(value) : value;
    }
    // For like and ilike, * stands for the SQL % wildcard, so "like.*foo*" becomes %foo%.
    if (node.op == QLatin1String("like") || node.op == QLatin1String("ilike"))
        node.value.replace(QLatin1Char('*'), QLatin1Char('%'));
    return node;
}

FilterNode QueryGrammar::parseFilter(const QString& column, const QString& value)
{
    // The column is checked here because parseOperator itself never checks it.
    if (!isIdentifier(column))
        throw parseError(QStringLiteral("filter (%1)").arg(column));
    return parseOperator(column, value, false);
}

FilterNode QueryGrammar::parseTreeElement(const QString& element)
{
    QString e = element;
    bool negate = false;
    // Only not.and( and not.or( negate a group here. A negated leaf is written col.not.op.value
    // and reaches parseOperator with the "not." still on it.
    if (e.startsWith(QStringLiteral("not.")) && (e.mid(4).startsWith(QStringLiteral("and(")) || e.mid(4).startsWith(QStringLiteral("or(")))) {
        negate = true;
        e = e.mid(4);
    }
    for (const char* kw : {"and", "or"}) {
        const QString prefix = QString::fromLatin1(kw) + QLatin1Char('(');
        if (e.startsWith(prefix)) {
            if (!e.endsWith(QLatin1Char(')')))
                throw parseError(QStringLiteral("logic tree (%1)").arg(element));
            FilterNode node;
            node.kind = qstrcmp(kw, "and") == 0 ? FilterNode::Kind::And : FilterNode::Kind::Or;
            node.negate = negate;
            // For example, "or(a.eq.1,b.eq.2)" gives the inside "a.eq.1,b.eq.2", and each term is
            // parsed recursively.
            const QString inside = e.mid(prefix.size(), e.size() - prefix.size() - 1);
            for (const QString& part : splitTopLevel(inside, QStringLiteral("logic tree (%1)").arg(element), true)) {
                if (part.isEmpty())
                    throw parseError(QStringLiteral("logic tree (%1)").arg(element));
                node.children << parseTreeElement(part);
            }
            return node;
        }
    }
    const qsizetype dot = e.indexOf(QLatin1Char('.'));
    // A dot at position 0 means an empty column name.
    if (dot <= 0)
        throw parseError(QStringLiteral("logic tree (%1)").arg(element));
    const QString column = e.left(dot);
    if (!isIdentifier(column))
        throw parseError(QStringLiteral("logic tree (%1)").arg(element));
    return parseOperator(column, e.mid(dot + 1), true);
}

FilterNode QueryGrammar::parseLogic(const QString& key, const QString& value)
{
    const bool negate = key.startsWith(QStringLiteral("not."));
    const QString kw = negate ? key.mid(4) : key;
    if (!value.startsWith(QLatin1Char('(')) || !value.endsWith(QLatin1Char(')')))
        throw parseError(QStringLiteral("logic tree (%1)").arg(value), QStringLiteral("expected \"(\""));
    // Key and value are joined back into one element, so "not.or" with "(a.eq.1)" is parsed as
    // not.or(a.eq.1), the same path that nested groups take.
    return parseTreeElement((negate ? QStringLiteral("not.") : QString()) + kw + value);
}

QList<OrderTerm> QueryGrammar::parseOrder(const QString& text)
{
    QList<OrderTerm> terms;
    // Splits on every comma and dot without regard to quotes. Each term is a column followed by
    // any of asc, desc, nullsfirst and nullslast, and a later word overrides an earlier one:
    // "a.desc.asc" sorts ascending.
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QStringList bits = part.trimmed().split(QLatin1Char('.'));
        OrderTerm term;
        term.column = unquote(bits.first());
        if (!isIdentifier(term.column))
            throw parseError(QStringLiteral("order (%1)").arg(text));
        for (qsizetype i = 1; i < bits.size(); ++i) {
            const QString& b = bits.at(i);
            if (b == QLatin1String("asc"))
                term.descending = false;
            else if (b == QLatin1String("desc"))
                term.descending = true;
            else if (b == QLatin1String("nullsfirst"))
                term.nullsFirst = true;
            else if (b == QLatin1String("nullslast"))
                term.nullsFirst = false;
            else
                throw parseError(QStringLiteral("order (%1)").arg(text), QStringLiteral("unexpected \"%1\"").arg(b));
        }
        // When neither nulls word is given, nullsFirst stays unset.
        terms << term;
    }
    return terms;
}

QStringList QueryGrammar::parseColumns(const QString& text)
{
    QStringList out;
    for (const QString& part : splitTopLevel(text, QStringLiteral("columns parameter (%1)").arg(text))) {
        // Each name may be quoted or bare and is trimmed before unquoting.
        const QString name = unquote(part.trimmed());
        if (!isIdentifier(name))
            throw parseError(QStringLiteral("columns parameter (%1)").arg(text));
        out << name;
    }
    return out;
}

} // namespace nelvik::devserver
