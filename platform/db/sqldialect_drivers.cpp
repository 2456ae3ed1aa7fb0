// The four dialects: SQL Server over ODBC, Oracle, PostgreSQL and SQLite.
#include "db/sqldialect.h"

#include <QSqlDatabase>
#include <QSqlField>

namespace db {

using FT = TFieldType;

namespace {

// A value inside an ODBC connection string: braced when it holds separators.
QString OdbcValue(const QString& V) {
    if (!V.contains(QLatin1Char(';')) && !V.contains(QLatin1Char('{')) && !V.contains(QLatin1Char('}')))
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
        QString cs = QStringLiteral("DRIVER={%1};SERVER=%2;")
                         .arg(S.Param(QStringLiteral("ODBCDriver"), QStringLiteral("FreeTDS")),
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
        case 1: return FT::ftFixedChar;          // CHAR
        case -8: return FT::ftFixedWideChar;     // NCHAR
        case -9: return FT::ftWideString;        // NVARCHAR
        case -1: return FT::ftMemo;              // TEXT, VARCHAR(MAX)
        case -10: return FT::ftWideMemo;         // NTEXT, NVARCHAR(MAX)
        case 2: case 3:                          // NUMERIC, DECIMAL
            Size = F.length();
            Scale = F.precision();
            return FT::ftBCD;
        case 93: return FT::ftDateTime;
        default: return t;
        }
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
        case 1042: return FT::ftFixedChar;  // char(n), blank-padded
        case 25: Size = 0; return FT::ftMemo;  // text
        case 21: return FT::ftSmallint;
        case 1700:  // numeric(p, s)
            Size = F.length() > 0 ? F.length() : 0;
            Scale = F.precision() > 0 ? F.precision() : 0;
            return FT::ftBCD;
        case 1114: case 1184: return FT::ftDateTime;
        default: return t;
        }
    }
};

class TSQLiteDialect final : public TSQLDialect {
public:
    QString DriverId() const override { return QStringLiteral("SQLITE"); }
    QString QtDriver() const override { return QStringLiteral("QSQLITE"); }
    bool DatesAsText() const override { return true; }

    // A file; several threads may write to it, so a connection waits for a lock instead of
    // failing at once.
    void Configure(QSqlDatabase& Db, const TSQLConnectionSettings& S) const override {
        Db.setDatabaseName(S.Database);
        Db.setConnectOptions(S.Param(QStringLiteral("Options"), QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000")));
    }
};

} // namespace

const TSQLDialect* TSQLDialect::Find(const QString& DriverId) {
    static const TMSSQLDialect mssql;
    static const TOracleDialect ora;
    static const TPostgreSQLDialect pg;
    static const TSQLiteDialect sqlite;
    static const TSQLDialect* const all[] = {&mssql, &ora, &pg, &sqlite};
    const QString id = DriverId.trimmed();
    for (const TSQLDialect* d : all)
        if (d->DriverId().compare(id, Qt::CaseInsensitive) == 0) return d;
    return nullptr;
}

} // namespace db
