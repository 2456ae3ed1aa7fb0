#pragma once
// Writing a dataset's posted row back to its table: INSERT, UPDATE and DELETE statements
// generated from the fields and their provider flags. Names are validated and quoted by the
// dialect; every value travels as a bound parameter.
#include "db/dataset.h"
#include "db/sqldialect.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

namespace db {

/// A statement with ? placeholders and the values to bind to them, in order.
struct TSQLBoundStatement {
    QString Text;
    std::vector<QVariant> Values;
    bool IsEmpty() const { return Text.isEmpty(); }
};

/// The table a SELECT reads from: the parts of the name after its first FROM outside
/// quotes, comments and parentheses ("GN_DLOGE", or {"dbo", "GN_DLOGE"}). Empty when the
/// statement has no FROM followed by a table name.
QStringList SQLUpdateTableName(const QString& Select);

/// The parts of a table name written alone ("T", "dbo.T", "\"Mi Tabla\""); empty when the
/// text is anything else.
QStringList SQLTableNameParts(const QString& Name);

class TSQLRowPoster {
public:
    /// Table: the name's parts (unquoted). EDatabaseError when a part is not a valid name.
    /// KeyNames: fields that count as keys besides those flagged pfInKey (the table's
    /// declared primary key, for fields made from metadata).
    TSQLRowPoster(const TSQLDialect& Dialect, const QStringList& Table, const TFields& Fields,
                  const QStringList& KeyNames = QStringList());

    /// INSERT of the updatable fields that hold a value.
    TSQLBoundStatement Insert(const TRecord& New) const;
    /// UPDATE of the updatable fields whose value changed, found by the old values of the key
    /// fields (or, when no field is a key, of every where field). Empty when nothing changed.
    TSQLBoundStatement Update(const TRecord& Old, const TRecord& New) const;
    TSQLBoundStatement Delete(const TRecord& Old) const;

    /// The table's name as written in the statements.
    const QString& TableName() const { return FTable; }

private:
    QString Column(const TField& F) const;
    void AppendWhere(TSQLBoundStatement& S, const TRecord& Old) const;
    QVariant Bind(const TField& F, const TRecord& R) const;

    const TSQLDialect& FDialect;
    QString FTable;
    std::vector<const TField*> FUpdate;  // in update, not read-only
    std::vector<const TField*> FWhere;   // keys, or every where field
};

}  // namespace db
