// The parsers under the REST side: times, the query grammar and pattern matching.

#include "api_error.h"
#include "database.h"
#include "query_grammar.h"
#include "time_text.h"

#include <QtTest>

using namespace nelvik::devserver;

// Each slot named with _data builds a table of rows, and QtTest then runs the slot of the same
// name once per row; QFETCH reads the columns back by name and type.
class GrammarTest : public QObject {
    Q_OBJECT
private slots:
    void timesAreNormalisedAndPresented_data();
    void timesAreNormalisedAndPresented();
    void malformedQueriesAreRefused_data();
    void malformedQueriesAreRefused();
    void logicTreesNestAndKeepQuotedValues();
    void selectEmbedsParseInTheirFourForms();
    void likePatterns_data();
    void likePatterns();
};

void GrammarTest::timesAreNormalisedAndPresented_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("stored"); // empty: refused
    QTest::addColumn<QString>("presented");
    // Stored times are padded to six fractional digits (.120 becomes .120000), and the presented
    // form drops trailing zeros, so it shows .12.
    QTest::newRow("milliseconds") << "2024-03-05T07:08:09.120" << "2024-03-05T07:08:09.120000" << "2024-03-05T07:08:09.12";
    QTest::newRow("microseconds") << "2024-03-05T07:08:09.123456" << "2024-03-05T07:08:09.123456" << "2024-03-05T07:08:09.123456";
    // A space between date and time is accepted as the separator, and a time with no fraction is
    // presented with no fraction at all.
    QTest::newRow("whole second") << "2024-03-05 07:08:09" << "2024-03-05T07:08:09.000000" << "2024-03-05T07:08:09";
    // The offset is discarded, not applied: the hour stays 07 rather than becoming 04.
    QTest::newRow("zone dropped") << "2024-03-05T07:08:09.5+03:00" << "2024-03-05T07:08:09.500000" << "2024-03-05T07:08:09.5";
    QTest::newRow("utc dropped") << "2024-03-05T07:08:09Z" << "2024-03-05T07:08:09.000000" << "2024-03-05T07:08:09";
    // 2024 is a leap year, yet 30 February still does not exist; hour 24 is refused rather than
    // rolled into the next day.
    QTest::newRow("no such day") << "2024-02-30T00:00:00" << "" << "";
    QTest::newRow("not a time") << "yesterday" << "" << "";
    QTest::newRow("hour 24") << "2024-01-01T24:00:00" << "" << "";
}

void GrammarTest::timesAreNormalisedAndPresented()
{
    QFETCH(QString, input);
    QFETCH(QString, stored);
    QFETCH(QString, presented);
    const auto normal = TimeText::normalize(input);
    // An empty stored column marks a row that must be refused, so the presented column is not
    // checked for it.
    if (stored.isEmpty()) {
        QVERIFY(!normal);
        return;
    }
    QVERIFY(normal);
    QCOMPARE(*normal, stored);
    // present is fed the stored form, so the row checks the whole round trip and not just the
    // input.
    QCOMPARE(TimeText::present(*normal), presented);
}

void GrammarTest::malformedQueriesAreRefused_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("unknown operator") << "tag" << "like2.x";
    QTest::newRow("no operator") << "tag" << "anna";
    QTest::newRow("in without list") << "tag" << "in.a,b";
    QTest::newRow("is with a value") << "tag" << "is.anna";
    // The inner and( is never closed, so the closing parentheses do not balance.
    QTest::newRow("or unbalanced") << "or" << "(tag.eq.a,and(tag.eq.b)";
    QTest::newRow("or empty element") << "or" << "(tag.eq.a,)";
    QTest::newRow("or without parentheses") << "or" << "tag.eq.a";
    QTest::newRow("column with a quote") << "ta\"g" << "eq.x";
    QTest::newRow("select unbalanced") << "select" << "*,profiles:profile_id(id";
    QTest::newRow("select trailing text") << "select" << "users(id)x";
    QTest::newRow("order direction") << "order" << "created_at.sideways";
    // Bounds far beyond what a client sends: deeper or longer is refused before any recursion.
    QTest::newRow("select nested 21000 deep") << "select" << QString("a(").repeated(21000) + "id" + QString(")").repeated(21000);
    // Thirty-three levels are refused while thirty pass in logicTreesNestAndKeepQuotedValues,
    // which puts the depth bound between those two.
    QTest::newRow("select nested 33 deep") << "select" << QString("a(").repeated(33) + "id" + QString(")").repeated(33);
    QTest::newRow("select of 1001 columns") << "select" << QString("id,").repeated(1000) + "id";
    // The outer "(" and the 10000 "or(" openers are balanced by exactly 10001 closers, so only the
    // depth is at fault.
    QTest::newRow("or nested 10000 deep") << "or" << "(" + QString("or(").repeated(10000) + "id.eq.1" + QString(")").repeated(10001);
    // 1001 terms inside one and( are refused, while an or( of 1000 terms is accepted further down.
    QTest::newRow("and of 1001 terms") << "or" << "(and(" + QString("id.eq.1,").repeated(1000) + "id.eq.1))";
}

void GrammarTest::malformedQueriesAreRefused()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    try {
        // The key picks the parser: select, order and or have their own, and any other key is
        // taken as a column name with a filter.
        if (key == QLatin1String("select"))
            QueryGrammar::parseSelect(value);
        else if (key == QLatin1String("order"))
            QueryGrammar::parseOrder(value);
        else if (key == QLatin1String("or"))
            QueryGrammar::parseLogic(key, value);
        else
            QueryGrammar::parseFilter(key, value);
        // This is reached only when the parser returned without throwing.
        QFAIL("accepted");
    } catch (const ApiError& e) {
        QCOMPARE(e.status(), 400);
        QCOMPARE(e.body().value("code").toString(), QStringLiteral("PGRST100"));
    }
}

void GrammarTest::logicTreesNestAndKeepQuotedValues()
{
    // Within the bounds, deep and wide trees still parse.
    QCOMPARE(QueryGrammar::parseSelect(QString("a(").repeated(30) + "id" + QString(")").repeated(30)).size(), 1);
    // 999 copies of "id.eq.1," plus a final term give exactly 1000 children, the widest that is
    // allowed.
    QCOMPARE(QueryGrammar::parseLogic("or", "(" + QString("id.eq.1,").repeated(999) + "id.eq.1)").children.size(), 1000);

    const FilterNode tree = QueryGrammar::parseLogic(
        "or", "(and(blocker_id.eq.A,blocked_id.eq.B),and(blocker_id.eq.B,blocked_id.eq.A),name.eq.\"x,(y)\\\"z\")");
    QCOMPARE(tree.kind, FilterNode::Kind::Or);
    QCOMPARE(tree.children.size(), 3);
    QCOMPARE(tree.children[0].kind, FilterNode::Kind::And);
    QCOMPARE(tree.children[1].children[0].value, QStringLiteral("B"));
    // The surrounding quotes are removed and the escaped quote becomes a plain one.
    QCOMPARE(tree.children[2].value, QStringLiteral("x,(y)\"z"));
    // A plain filter keeps its value verbatim, dots and all.
    QCOMPARE(QueryGrammar::parseFilter("email", "eq.a.b@c.d").value, QStringLiteral("a.b@c.d"));
    // A quoted list element keeps its comma, so "2,3" stays a single item.
    QCOMPARE(QueryGrammar::parseFilter("id", "not.in.(1,\"2,3\")").list, QStringList({"1", "2,3"}));
}

void GrammarTest::selectEmbedsParseInTheirFourForms()
{
    const auto items = QueryGrammar::parseSelect(
        "*, profiles:profile_id(id,name), rooms!inner(id), gift:gifts(*), from_user:users!from_user_id(name, tag)");
    QCOMPARE(items.size(), 5);
    QCOMPARE(items[1].alias, QStringLiteral("profiles"));
    // In "profiles:profile_id" the text before the colon is the alias and the text after it is the
    // name.
    QCOMPARE(items[1].name, QStringLiteral("profile_id"));
    QCOMPARE(items[2].name, QStringLiteral("rooms"));
    QVERIFY(items[2].inner);
    QCOMPARE(items[3].children[0].kind, SelectItem::Kind::Star);
    QCOMPARE(items[4].hint, QStringLiteral("from_user_id"));
    QCOMPARE(items[4].children.size(), 2);
}

void GrammarTest::likePatterns_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("matches");
    QTest::newRow("ilike folds ascii") << "ilike" << "Anna@Mail.Test" << "anna@mail.test" << true;
    QTest::newRow("ilike folds cyrillic") << "ilike" << "ПРИВЕТ мир" << "привет%" << true;
    QTest::newRow("like keeps case") << "like" << "Anna" << "anna" << false;
    QTest::newRow("underscore is one character") << "ilike" << "vera" << "ver_" << true;
    QTest::newRow("underscore needs one") << "ilike" << "ver" << "ver_" << false;
    // In C++ source "a\\_b" is a\_b, so the underscore must match only a literal underscore.
    QTest::newRow("escaped underscore") << "ilike" << "axb" << "a\\_b" << false;
    QTest::newRow("escaped underscore literal") << "ilike" << "a_b" << "a\\_b" << true;
    QTest::newRow("escaped percent") << "like" << "100%" << "100\\%" << true;
    QTest::newRow("percent in middle") << "like" << "abcXYZdef" << "abc%def" << true;
    QTest::newRow("no partial match") << "like" << "abcdefg" << "abc%def" << false;
    // Three underscores need at least three characters, and "abc" has exactly three.
    QTest::newRow("percent then underscores") << "like" << "abc" << "%_%_%_" << true;
    // The first "aXb" fails at the "c", so the % has to resume later; the match starts at the
    // second "aXb".
    QTest::newRow("percent resumes after a false start") << "like" << "aXbaXbc" << "%aXbc" << true;
    // Each "%_" pair multiplies the ways a backtracking matcher tries: this must stay quick.
    const QString digest(64, QLatin1Char('a'));
    // The value holds no "~", so the match can only fail, and it has to fail without exploring
    // every split.
    QTest::newRow("many wildcards, no match") << "like" << digest << QString("%_").repeated(16) + "~" << false;
    QTest::newRow("many wildcards, a match") << "ilike" << digest + "~" << QString("%_").repeated(16) + "~" << true;
}

void GrammarTest::likePatterns()
{
    QFETCH(QString, op);
    QFETCH(QString, value);
    QFETCH(QString, pattern);
    QFETCH(bool, matches);
    // The like functions are run by the in-memory database as SQL functions nv_like and nv_ilike,
    // which take the value first and then the pattern.
    Database db(QStringLiteral(":memory:"));
    const auto rows = db.query(QStringLiteral("SELECT nv_%1(?, ?)").arg(op), {value, pattern});
    // The single cell of the single row is 1 for a match.
    QCOMPARE(rows.first().first().toInt() == 1, matches);
}

// The .moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(GrammarTest)
#include "grammar_test.moc"
