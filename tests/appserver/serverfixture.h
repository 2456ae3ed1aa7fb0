#pragma once
// A reference server on a fresh database with the demo data. Each test binary is built for
// one driver: SQLite on a new file, or the PostgreSQL server of the VARNEK_PG_* variables in
// a schema of its own (the tests skip when they are unset).
#include "appserver/demo.h"
#include "appserver/server.h"
#include "tests/printers.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace servertest {

class Server : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        Settings = appserver::DefaultSettings(Dir.path());
        Settings.PasswordIterations = 1000;  // the format's rounds are stored with each hash
        if (QStringLiteral(VARNEK_SERVER_DRIVER) == u"PG") {
            const QString host = qEnvironmentVariable("VARNEK_PG_HOST");
            if (host.isEmpty()) GTEST_SKIP() << "VARNEK_PG_HOST is not set: no PostgreSQL server to test on";
            auto& d = Settings.Database;
            d.Driver = QStringLiteral("QPSQL");
            d.Host = host;
            d.Port = qEnvironmentVariableIntValue("VARNEK_PG_PORT");
            d.Name = qEnvironmentVariable("VARNEK_PG_DATABASE");
            d.User = qEnvironmentVariable("VARNEK_PG_USER");
            d.Password = qEnvironmentVariable("VARNEK_PG_PASSWORD");
            static int serial = 0;
            d.Schema = QStringLiteral("vnm%1_%2").arg(QCoreApplication::applicationPid()).arg(++serial);
        }
        Srv = std::make_unique<appserver::TServer>(Settings);
        appserver::GenerateDemoData(Srv->Database(), Settings);
        Session = Srv->Login(QStringLiteral("demo"), Settings.DemoPassword, QStringLiteral("prueba"));
    }
    void TearDown() override {
        if (Srv && !Settings.Database.Schema.isEmpty())
            Srv->Database().Exec(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(Settings.Database.Schema));
        Srv.reset();
    }
    long long Count(const QString& sql) {
        QSqlQuery q = Srv->Database().Exec(sql);
        return q.next() ? q.value(0).toLongLong() : -1;
    }

    QTemporaryDir Dir;
    appserver::ServerSettings Settings;
    std::unique_ptr<appserver::TServer> Srv;
    QString Session;
};

} // namespace servertest
