#pragma once
// Rows of a PostgreSQL statement read straight through libpq on the connection the QPSQL
// driver opened. A statement with parameters is prepared once per connection and text and
// run with its values as text; one without runs as the driver runs it (a simple query, so
// that several commands still go in one text). Rows come one at a time as the driver fetches
// them, so failures surface where they did; texts go as UTF-8 straight into their cells and
// every other value is built as the driver's own value would convert.
#include "db/rowsource.h"

#include <QSqlField>
#include <QtSql/qtsqlglobal.h>
#include <QVariant>
#include <vector>

class QSqlDatabase;
struct pg_conn;
struct pg_result;

namespace db {

class TSQLDialect;
class TStatementCache;

/// The libpq connection of a QPSQL connection; nullptr for any other driver.
pg_conn* PgConnection(const QSqlDatabase& Db);

// The driver's ways, for readers of their own on the same connection.
/// The kind of value (QMetaType id) the driver makes of a column of type identifier Type.
int PgValueKind(unsigned Type);
/// The driver's value of the text V (Len bytes) the server sent for a column of type Type.
QVariant PgDriverValue(const char* V, int Len, unsigned Type,
                       QSql::NumericalPrecisionPolicy Policy = QSql::LowPrecisionDouble);
/// A bound value as the text the server reads for it (the value the driver's literal of it
/// has); false for SQL NULL.
bool PgParamText(const QVariant& V, QByteArray& Out);
/// Column Col of a result as the driver describes it (type identifier, length, precision).
QSqlField PgField(const pg_result* R, int Col);
/// A failure as the driver reports it: What ("Unable to create query", ...) with the
/// connection's message and, given a result, its SQLSTATE.
QSqlError PgError(pg_conn* Conn, const char* What, const pg_result* R);

class TPgRows final : public TRowSource {
public:
    /// Runs Text ($1, $2, ... taking Values) on Conn; Cache keeps what it prepares.
    TPgRows(pg_conn* Conn, TStatementCache& Cache, const TSQLDialect& Dialect, const QString& Text,
            const std::vector<QVariant>& Values, QSql::NumericalPrecisionPolicy Policy);
    /// Reads and drops what is left of the answer, so the connection is free again.
    ~TPgRows() override;
    TPgRows(const TPgRows&) = delete;
    TPgRows& operator=(const TPgRows&) = delete;

    /// Whether the statement ran; otherwise Error() says why and Prepared() where.
    bool Ok() const { return !FError.isValid(); }
    /// False when preparing the statement failed.
    bool Prepared() const { return FPrepared; }
    /// Whether the statement returns rows.
    bool IsSelect() const { return FSelect; }

    /// The column as the driver describes it (type identifier, length, precision).
    QSqlField Field(int Col) const;
    int ColumnCount() const override { return FColumns; }
    TFieldDef ColumnDef(int Col) const override;
    bool Next() override;
    void AppendTo(TRecordStore& Rows, int Col, TFieldType T) const override;
    QSqlError Error() const override { return FError; }

private:
    bool Start();
    void Discard();
    QSqlError Failure(const char* What, pg_result* R) const;

    pg_conn* FConn;
    const TSQLDialect& FDialect;
    const QSql::NumericalPrecisionPolicy FPolicy;
    pg_result* FResult = nullptr;
    int FColumns = 0;
    std::vector<unsigned> FTypes;  // each column's type identifier
    std::vector<int> FKinds;       // and the kind of value the driver makes of it
    bool FPrepared = true, FSelect = false, FMore = false, FFirst = true;
    QSqlError FError;
};

}  // namespace db
