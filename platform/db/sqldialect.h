#pragma once
// What differs between databases, one class per driver identifier: the Qt driver, how the
// connection settings become a Qt connection, the field types of result columns, value
// conversions and the quoting of names in generated statements.
#include "db/field.h"
#include "db/fieldtype.h"
#include "rtl/variant.h"

#include <QString>
#include <QStringList>
#include <QVariant>

class QSqlDatabase;
class QSqlField;
class QSqlQuery;

namespace db {

/// Connection settings handed to a dialect. Params holds extra "name=value" lines.
struct TSQLConnectionSettings {
    QString Server;
    int Port = 0;
    QString Database;
    QString UserName;
    QString Password;
    QStringList Params;
    /// The value of a "name=value" line of Params (name without regard to case), or Default.
    QString Param(const QString& Name, const QString& Default = QString()) const;
};

class TSQLDialect {
public:
    virtual ~TSQLDialect() = default;
    /// "MSSQL", "ORA", "PG", "SQLITE".
    virtual QString DriverId() const = 0;
    /// "QODBC", "QOCI", "QPSQL", "QSQLITE".
    virtual QString QtDriver() const = 0;
    /// Sets host, port, database name, user, password and options on a new Qt connection.
    virtual void Configure(QSqlDatabase& Db, const TSQLConnectionSettings& S) const;
    /// The field type (and size and scale) of a result column.
    virtual TFieldType FieldType(const QSqlField& F, int& Size, int& Scale) const;
    /// The layout of column Column of an executed query: name, type, size and scale.
    virtual TFieldDef ColumnDef(const QSqlQuery& Q, int Column) const;
    /// The names of the primary key columns of a table (name parts unquoted); empty when
    /// the table has none or is not found.
    virtual QStringList PrimaryKey(const QSqlDatabase& Db, const QStringList& Table) const;
    /// A name for a generated statement: plain identifiers as they are (so the database
    /// folds their case as it does for the application's own statements), others quoted.
    QString QuoteName(const QString& Name) const;
    /// A value read from the database, as stored for a field of type T.
    virtual rtl::Variant FromDatabase(const QVariant& V, TFieldType T) const;
    /// A value to bind for a parameter or field of type T (T unknown: by the value's kind).
    virtual QVariant ToDatabase(const rtl::Variant& V, TFieldType T) const;
    /// Whether columns of this type may hold the texts of dates (SQLite keeps dates as text).
    virtual bool DatesAsText() const { return false; }

    /// Literals for statements written as text (query-by-example conditions). A text, quoted
    /// with its quotes doubled.
    virtual QString TextLiteral(const QString& S) const;
    /// A logical value: 1 or 0 by default.
    virtual QString BooleanLiteral(bool B) const { return B ? QStringLiteral("1") : QStringLiteral("0"); }
    /// A date, a time or a date-time (T says which: ftDate, ftTime, otherwise a date-time),
    /// written so that it compares equal to the same value as the database stores it. By
    /// default a typed literal: DATE '2017-06-30', TIME '10:00:00', TIMESTAMP '2017-06-30 10:00:00'.
    virtual QString DateLiteral(rtl::TDateTime D, TFieldType T) const;

    /// The dialect of a driver identifier (without regard to case); nullptr when unknown.
    static const TSQLDialect* Find(const QString& DriverId);

protected:
    virtual QChar OpenQuote() const { return QLatin1Char('"'); }
    virtual QChar CloseQuote() const { return QLatin1Char('"'); }
    /// Types by the Qt value kind alone.
    static TFieldType GenericType(const QSqlField& F, int& Size, int& Scale);
    /// Dates, times and date-times as ISO texts ("2017-06-30", "2017-06-30T10:00:00.000",
    /// "10:00:00.000"), as the suite's databases without a date type keep them; an invalid
    /// QVariant for values of other types.
    static QVariant IsoDateValue(const rtl::Variant& V, TFieldType T);
    /// The date and time of D as "2017-06-30", "10:00:00" or "2017-06-30" + TimeSep + "10:00:00"
    /// (T as for DateLiteral), without milliseconds.
    static QString DateText(rtl::TDateTime D, TFieldType T, QChar TimeSep);
};

/// The field type of a declared column type ("SMALLINT", "CHAR(8)", "NUMERIC(18,2)",
/// "TIMESTAMP"); false when the declaration is not one of the known names.
bool FieldTypeOfDeclaration(const QString& Declared, TFieldType& Type, int& Size, int& Scale);

/// Date-time values and Qt's: the naive date and time of the QDateTime.
rtl::TDateTime ToTDateTime(const QDateTime& V);
QDateTime ToQDateTime(rtl::TDateTime V);

}  // namespace db
