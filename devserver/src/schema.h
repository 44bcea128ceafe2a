#pragma once
// The public tables the client relies on, their column types and the relations through which
// embedded selects resolve. The SQL definitions are made from this one description.

#include <QList>
#include <QString>

#include <optional>

namespace nelvik::devserver {

enum class ColumnType { Text, Bool, Int, Time };

struct ColumnDef {
    QString name;
    ColumnType type = ColumnType::Text;
    // Never returned in any answer (it may still be filtered on and written).
    bool hidden = false;
};

// A to-one link: table.column references target.targetColumn.
struct Relation {
    QString table;
    QString column;
    QString target;
    QString targetColumn;
};

struct TableDef {
    QString name;
    QList<ColumnDef> columns;
    QStringList uniqueColumns;

    const ColumnDef* column(const QString& name) const;
    bool hasId() const { return column(QStringLiteral("id")) != nullptr; }
};

class Schema {
public:
    static const Schema& instance();

    const TableDef* table(const QString& name) const;
    const QList<TableDef>& tables() const { return _tables; }
    const QList<Relation>& relations() const { return _relations; }
    // The CREATE statements.
    QStringList createStatements() const;
    // Realtime and answers name the type as the database would.
    static QString typeName(ColumnType type);

private:
    Schema();
    QList<TableDef> _tables;
    QList<Relation> _relations;
};

} // namespace nelvik::devserver
