#pragma once
// Rows of an executed SQLite query read straight from its statement handle: texts as UTF-8
// into their final strings, numbers as numbers, each value built once in the kind its field
// type stores, exactly as reading the driver's values would give them.
#include "db/fieldtype.h"
#include "rtl/variant.h"

#include <QSqlError>
#include <QVariant>
#include <vector>

class QSqlQuery;
struct sqlite3_stmt;

namespace db {

class TRecordStore;
class TSQLDialect;

/// Steps the rows of a query the SQLite driver has executed (and so already stepped once).
class TSqliteRows {
public:
    /// Null Statement() when the query is not a SQLite one.
    explicit TSqliteRows(const QSqlQuery& Q);

    enum class TRerun { Ran, Failed, LeftToDriver };
    /// Runs the statement of Q, which the driver has prepared and run before, again with
    /// Values bound as the driver binds them, and steps to its first row as the driver does
    /// when it executes. Failed: Error says why, as the driver would. LeftToDriver: the
    /// values do not fit the statement's parameters; the driver runs it and reports.
    static TRerun Rerun(const QSqlQuery& Q, const std::vector<QVariant>& Values, QSqlError& Error);
    sqlite3_stmt* Statement() const { return FStmt; }
    /// Moves to the next row (the first on the first call); false at the end or on an error.
    bool Next();
    /// What the driver works a column layout out from, before the first row is read: each
    /// column's name and declared type (or, without one, the first row's kind of value).
    QByteArray LayoutKey() const;
    /// The failure that ended the rows, if any, as the driver reports it.
    const QSqlError& Error() const { return FError; }
    /// The value of column Col of the current row for a field of type T.
    rtl::Variant Value(int Col, TFieldType T, const TSQLDialect& Dialect) const;
    /// The same value appended to column Col of Rows (texts decoded straight into it).
    void AppendTo(TRecordStore& Rows, int Col, TFieldType T, const TSQLDialect& Dialect) const;

private:
    sqlite3_stmt* FStmt = nullptr;
    bool FFirst = true;
    QSqlError FError;
};

}  // namespace db
