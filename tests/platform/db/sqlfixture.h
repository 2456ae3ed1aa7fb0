#pragma once
// The databases the SQL tests run on. Each test binary is built for one driver: SQLite on a
// fresh file, or the PostgreSQL server of build/pg.env (VARNEK_PG_* variables; the tests skip
// when they are unset), in a schema of its own so that parallel runs do not meet.
#include "db/sqlconnection.h"
#include "tests/printers.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace sqltest {

class Database : public ::testing::Test {
protected:
    void SetUp() override {
        Driver = QStringLiteral(VARNEK_SQL_DRIVER);
        Conn = std::make_unique<db::TSQLConnection>(nullptr, QStringLiteral("DBTest"));
        Conn->SetDriverName(Driver);
        if (Driver == QLatin1String("SQLITE")) {
            ASSERT_TRUE(Dir.isValid());
            Conn->SetDatabase(Dir.filePath(QStringLiteral("test.db")));
            return;
        }
        const QString host = qEnvironmentVariable("VARNEK_PG_HOST");
        if (host.isEmpty()) GTEST_SKIP() << "VARNEK_PG_HOST is not set: no PostgreSQL server to test on";
        Conn->SetServer(host);
        Conn->SetPort(qEnvironmentVariableIntValue("VARNEK_PG_PORT"));
        Conn->SetDatabase(qEnvironmentVariable("VARNEK_PG_DATABASE"));
        Conn->SetUserName(qEnvironmentVariable("VARNEK_PG_USER"));
        Conn->SetPassword(qEnvironmentVariable("VARNEK_PG_PASSWORD"));
        Schema = QStringLiteral("t%1_%2").arg(QCoreApplication::applicationPid()).arg(++Serial());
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
        if (!Schema.isEmpty() && Conn) {
            Conn->Close();
            Conn->AfterConnect = [](db::TSQLConnection* c) {
                c->ExecSQL(QStringLiteral("SET client_min_messages TO WARNING"));
            };
            Conn->ExecSQL(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(Schema));
        }
        Conn.reset();
    }

    bool IsPg() const { return Driver == QLatin1String("PG"); }

    /// A second connection to the same database (same settings and session set-up).
    std::unique_ptr<db::TSQLConnection> Another() const {
        auto c = std::make_unique<db::TSQLConnection>(nullptr, QStringLiteral("DBOtra"));
        c->SetDriverName(Conn->DriverName());
        c->SetServer(Conn->Server());
        c->SetPort(Conn->Port());
        c->SetDatabase(Conn->Database());
        c->SetUserName(Conn->UserName());
        c->SetPassword(qEnvironmentVariable("VARNEK_PG_PASSWORD"));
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
