// The four dialects: SQL Server over ODBC, Oracle, PostgreSQL and SQLite.
#include "db/sqldialect.h"

#include <QSqlDatabase>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlResult>

#include <sqlite3.h>

namespace db {

using FT = TFieldType;

namespace {

// Dates of a variant without a declared type go as date-times.
TFieldType DateTypeOf(const rtl::Variant& V, TFieldType T) {
    if ((T == FT::ftUnknown || T == FT::ftVariant) && (V.VarType() & rtl::varTypeMask) == rtl::varDate)
        return FT::ftDateTime;
    return T;
}

// A value inside an ODBC connection string: braced (closing braces doubled) when it holds
// separators, or always.
QString OdbcValue(const QString& V, bool Always = false) {
    if (!Always && !V.contains(QLatin1Char(';')) && !V.contains(QLatin1Char('{')) && !V.contains(QLatin1Char('}')) &&
        V.trimmed() == V)
        return V;
    QString q = V;
    q.replace(QLatin1Char('}'), QStringLiteral("}}"));
    return QLatin1Char('{') + q + QLatin1Char('}');
}

class TMSSQLDialect final : public TSQLDialect {
public:
    QString DriverId() const override { return QStringLiteral("MSSQL"); }
    QString QtDriver() const override { return QStringLiteral("QODBC"); }

    // The database name of an ODBC connection is its connection string; the password goes
    // through the driver's own setting and never into that text.
    void Configure(QSqlDatabase& Db, const TSQLConnectionSettings& S) const override {
        TSQLDialect::Configure(Db, S);
        // Qt appends user and password to the connection string as they are: braced, a
        // separator in them stays part of the value.
        Db.setUserName(OdbcValue(S.UserName));
        Db.setPassword(OdbcValue(S.Password));
        QString cs = QStringLiteral("DRIVER=%1;SERVER=%2;")
                         .arg(OdbcValue(S.Param(QStringLiteral("ODBCDriver"), QStringLiteral("FreeTDS")), true),
                              OdbcValue(S.Server));
        if (S.Port > 0) cs += QStringLiteral("PORT=%1;").arg(S.Port);
        cs += QStringLiteral("DATABASE=%1;").arg(OdbcValue(S.Database));
        const QString tds = S.Param(QStringLiteral("TDS_Version"), QStringLiteral("7.4"));
        if (!tds.isEmpty()) cs += QStringLiteral("TDS_Version=%1;").arg(OdbcValue(tds));
        Db.setDatabaseName(cs);
    }

    // typeID() is the ODBC SQL type.
    TFieldType FieldType(const QSqlField& F, int& Size, int& Scale) const override {
        const TFieldType t = GenericType(F, Size, Scale);
        switch (F.typeID()) {
        case 1: return FT::ftFixedChar;       // CHAR
        case -8: return FT::ftFixedWideChar;  // NCHAR
        case -9: return FT::ftWideString;     // NVARCHAR
        case -1: return FT::ftMemo;           // TEXT, VARCHAR(MAX)
        case -10: return FT::ftWideMemo;      // NTEXT, NVARCHAR(MAX)
        case 2:
        case 3:  // NUMERIC, DECIMAL
            Size = F.length();
            Scale = F.precision();
            return FT::ftBCD;
        case 93: return FT::ftDateTime;
        default: return t;
        }
    }

    // Texts as national (Unicode) literals; dates as the server reads them for any language
    // setting.
    QString BlobType() const override { return QStringLiteral("VARBINARY(MAX)"); }
    QString SerialKeyType() const override { return QStringLiteral("INTEGER IDENTITY PRIMARY KEY"); }
    QString TextLiteral(const QString& S) const override { return u'N' + TSQLDialect::TextLiteral(S); }
    QString DateLiteral(rtl::TDateTime D, TFieldType T) const override {
        return TSQLDialect::TextLiteral(DateText(D, T, u'T'));
    }

protected:
    QChar OpenQuote() const override { return QLatin1Char('['); }
    QChar CloseQuote() const override { return QLatin1Char(']'); }
};

class TOracleDialect final : public TSQLDialect {
public:
    QString DriverId() const override { return QStringLiteral("ORA"); }
    QString QtDriver() const override { return QStringLiteral("QOCI"); }

    // typeID() is the OCI external type.
    TFieldType FieldType(const QSqlField& F, int& Size, int& Scale) const override {
        const TFieldType t = GenericType(F, Size, Scale);
        switch (F.typeID()) {
        case 96: return FT::ftFixedChar;  // CHAR
        case 112: return FT::ftMemo;      // CLOB
        case 12: return FT::ftDateTime;   // DATE holds a time of day
        default: return t;
        }
    }
};

class TPostgreSQLDialect final : public TSQLDialect {
public:
    QString DriverId() const override { return QStringLiteral("PG"); }
    QString QtDriver() const override { return QStringLiteral("QPSQL"); }

    // typeID() is the type's OID.
    TFieldType FieldType(const QSqlField& F, int& Size, int& Scale) const override {
        const TFieldType t = GenericType(F, Size, Scale);
        switch (F.typeID()) {
        case 1042: return FT::ftFixedChar;     // char(n), blank-padded
        case 25: Size = 0; return FT::ftMemo;  // text
        case 21: return FT::ftSmallint;
        case 1700:  // numeric(p, s)
            Size = F.length() > 0 ? F.length() : 0;
            Scale = F.precision() > 0 ? F.precision() : 0;
            return FT::ftBCD;
        case 1114:
        case 1184: return FT::ftDateTime;
        default: return t;
        }
    }

    // Names written without quotes are kept in lower case by the server.
    QStringList PrimaryKey(const QSqlDatabase& Db, const QStringList& Table) const override {
        QStringList key = TSQLDialect::PrimaryKey(Db, Table);
        if (key.isEmpty()) {
            QStringList lower;
            for (const QString& part : Table)
                lower << part.toLower();
            if (lower != Table) key = TSQLDialect::PrimaryKey(Db, lower);
        }
        return key;
    }

    QString BooleanLiteral(bool B) const override { return B ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); }
    QString BlobType() const override { return QStringLiteral("BYTEA"); }

    // Dates travel as ISO texts, which the server reads for the column's own type: a
    // timestamp without time zone keeps the wall-clock value whatever the session's zone.
    QVariant ToDatabase(const rtl::Variant& V, TFieldType T) const override {
        const QVariant iso = IsoDateValue(V, DateTypeOf(V, T));
        return iso.isValid() ? iso : TSQLDialect::ToDatabase(V, T);
    }
};

class TSQLiteDialect final : public TSQLDialect {
public:
    QString DriverId() const override { return QStringLiteral("SQLITE"); }
    QString QtDriver() const override { return QStringLiteral("QSQLITE"); }
    bool DatesAsText() const override { return true; }
    bool HasFeature(TFeature F) const override {
        return F == TFeature::LocalFile || F == TFeature::ImmediateTransactions;
    }
    // The row identifier itself.
    QString SerialKeyType() const override { return QStringLiteral("INTEGER PRIMARY KEY"); }

    // A file; several threads may write to it, so a connection waits for a lock instead of
    // failing at once.
    void Configure(QSqlDatabase& Db, const TSQLConnectionSettings& S) const override {
        Db.setDatabaseName(S.Database);
        Db.setConnectOptions(S.Param(QStringLiteral("Options"), QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000")));
    }

    // Qt types a column by a few declared names only; the declaration itself says more
    // (SMALLINT, CHAR(8), DATE, NUMERIC(18,2), ...).
    TFieldDef ColumnDef(const QSqlQuery& Q, int Column) const override {
        TFieldDef d = TSQLDialect::ColumnDef(Q, Column);
        const QSqlResult* r = Q.result();
        const QVariant h = r ? r->handle() : QVariant();
        if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3_stmt*") != 0) return d;
        sqlite3_stmt* stmt = *static_cast<sqlite3_stmt* const*>(h.constData());
        const char* decl = stmt ? sqlite3_column_decltype(stmt, Column) : nullptr;
        TFieldType t;
        int size = 0, scale = 0;
        if (decl && FieldTypeOfDeclaration(QString::fromUtf8(decl), t, size, scale)) {
            d.DataType = t;
            d.Size = size;
            d.Precision = scale;
        }
        return d;
    }

    QVariant ToDatabase(const rtl::Variant& V, TFieldType T) const override {
        const QVariant iso = IsoDateValue(V, DateTypeOf(V, T));
        return iso.isValid() ? iso : TSQLDialect::ToDatabase(V, T);
    }

    // Dates are texts compared character by character: a literal is the stored text itself.
    QString DateLiteral(rtl::TDateTime D, TFieldType T) const override {
        const TFieldType kind = T == FT::ftDate || T == FT::ftTime ? T : FT::ftDateTime;
        return TextLiteral(IsoDateValue(rtl::Variant(D), kind).toString());
    }
};

}  // namespace

namespace {

const TSQLDialect* const* AllDialects() {
    static const TMSSQLDialect mssql;
    static const TOracleDialect ora;
    static const TPostgreSQLDialect pg;
    static const TSQLiteDialect sqlite;
    static const TSQLDialect* const all[] = {&mssql, &ora, &pg, &sqlite, nullptr};
    return all;
}

}  // namespace

const TSQLDialect* TSQLDialect::Find(const QString& DriverId) {
    const QString id = DriverId.trimmed();
    for (auto d = AllDialects(); *d; ++d)
        if ((*d)->DriverId().compare(id, Qt::CaseInsensitive) == 0) return *d;
    return nullptr;
}

const TSQLDialect* TSQLDialect::ForQtDriver(const QString& QtDriver) {
    for (auto d = AllDialects(); *d; ++d)
        if ((*d)->QtDriver() == QtDriver) return *d;
    return nullptr;
}

}  // namespace db
