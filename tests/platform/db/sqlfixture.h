#pragma once
// The databases the SQL tests run on. Each test binary is built for one driver: SQLite on a
// fresh file; the PostgreSQL server of build/pg.env (VARNEK_PG_* variables), in a schema of its
// own so that parallel runs do not meet; or a SQL Server (VARNEK_MSSQL_* variables, through
// ODBC), in a database of its own. Server tests skip when their variables are unset. What the
// tests expect differently of each database is stated once, in its row of Facts.
#include "db/sqlconnection.h"
#include "tests/printers.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace sqltest {

/// What differs between the databases, as the tests see it.
struct TDriverFacts {
    const char* Driver;         // the driver identifier the binary is built for
    const char* Env;            // prefix of the server's settings (HOST, PORT, ...); "" for a file
    const char* SectionTag;     // what SELECT {IF SQLITE}'lite'{fi}{IF PG}'pg'{fi}... answers
    bool PadsFixedChar;         // CHAR(n) values come back padded with blanks
    bool AnyValueInAnyColumn;   // a column keeps values of any kind and size as stored
};

class Database : public ::testing::Test {
protected:
    void SetUp() override {
        Driver = QStringLiteral(VARNEK_SQL_DRIVER);
        Conn = std::make_unique<db::TSQLConnection>(nullptr, QStringLiteral("DBTest"));
        Conn->SetDriverName(Driver);
        if (!*Facts().Env) {
            ASSERT_TRUE(Dir.isValid());
            Conn->SetDatabase(Dir.filePath(QStringLiteral("test.db")));
            return;
        }
        const QString host = Setting("HOST");
        if (host.isEmpty()) GTEST_SKIP() << Facts().Env << "HOST is not set: no " << Facts().Driver << " server to test on";
        Conn->SetServer(host);
        Conn->SetPort(Setting("PORT").toInt());
        Conn->SetDatabase(Setting("DATABASE"));
        Conn->SetUserName(Setting("USER"));
        Conn->SetPassword(Setting("PASSWORD"));
        Schema = QStringLiteral("t%1_%2").arg(QCoreApplication::applicationPid()).arg(++Serial());
        if (Driver == QLatin1String("MSSQL")) {
            // A database of its own, dropped again from the configured one.
            Conn->ExecSQL(QStringLiteral("CREATE DATABASE %1").arg(Schema));
            Conn->Close();
            Conn->SetDatabase(Schema);
            return;
        }
        Conn->AfterConnect = [](db::TSQLConnection* c) {
            c->ExecSQL(QStringLiteral("SET client_min_messages TO WARNING"));
        };
        Conn->ExecSQL(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(Schema));
        Conn->ExecSQL(QStringLiteral("CREATE SCHEMA %1").arg(Schema));
        Conn->Close();
        Conn->AfterConnect = [s = Schema](db::TSQLConnection* c) {
            c->ExecSQL(QStringLiteral("SET client_min_messages TO WARNING"));
            c->ExecSQL(QStringLiteral("SET search_path TO %1").arg(s));
        };
    }

    void TearDown() override {
        if (!Schema.isEmpty() && Conn && Driver == QLatin1String("MSSQL")) {
            Conn->Close();
            Conn->SetDatabase(Setting("DATABASE"));
            Conn->ExecSQL(QStringLiteral("DROP DATABASE %1").arg(Schema));
        } else if (!Schema.isEmpty() && Conn) {
            Conn->Close();
            Conn->AfterConnect = [](db::TSQLConnection* c) {
                c->ExecSQL(QStringLiteral("SET client_min_messages TO WARNING"));
            };
            Conn->ExecSQL(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(Schema));
        }
        Conn.reset();
    }

    /// The row of the database under test.
    static const TDriverFacts& Facts() {
        static const TDriverFacts all[] = {
            {"SQLITE", "", "lite", false, true},
            {"PG", "VARNEK_PG_", "pg", true, false},
            {"MSSQL", "VARNEK_MSSQL_", "ms", true, false},
        };
        for (const TDriverFacts& f : all)
            if (qstrcmp(f.Driver, VARNEK_SQL_DRIVER) == 0) return f;
        return all[0];
    }

    /// A setting of the server under test: the environment variable Env + Name.
    static QString Setting(const char* Name) { return qEnvironmentVariable((QByteArray(Facts().Env) + Name).constData()); }

    /// A second connection to the same database (same settings and session set-up).
    std::unique_ptr<db::TSQLConnection> Another() const {
        auto c = std::make_unique<db::TSQLConnection>(nullptr, QStringLiteral("DBOtra"));
        c->SetDriverName(Conn->DriverName());
        c->SetServer(Conn->Server());
        c->SetPort(Conn->Port());
        c->SetDatabase(Conn->Database());
        c->SetUserName(Conn->UserName());
        c->SetPassword(Setting("PASSWORD"));
        c->AfterConnect = Conn->AfterConnect;
        return c;
    }

    static int& Serial() {
        static int n = 0;
        return n;
    }

    QString Driver;
    QTemporaryDir Dir;
    QString Schema;
    std::unique_ptr<db::TSQLConnection> Conn;
};

}  // namespace sqltest
