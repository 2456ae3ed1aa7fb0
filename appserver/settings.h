#pragma once
// Settings of the reference application server, read from an INI file (keys: vnmtupexd --help).
#include "appserver/loginthrottle.h"
#include "remote/rpcserver.h"

#include <QString>

namespace appserver {

/// The bounds of every statement a client sends (providers and interface runs).
struct ReadLimits {
    int StatementSeconds = 60;      // time limit
    qint64 MaxRows = 1000000;       // rows of the answer
    qint64 MaxBytes = 256LL << 20;  // memory of the answer, about
};

struct DatabaseSettings {
    QString Driver = QStringLiteral("QSQLITE");  // QSQLITE or QPSQL
    QString File;                                // SQLite file (absolute once loaded)
    QString Host = QStringLiteral("127.0.0.1");  // PostgreSQL
    int Port = 5432;
    QString Name;
    QString Schema;    // PostgreSQL schema of the tables (created when missing); empty: the default
    QString User;
    QString Password;  // from the file or $VNMTUPEX_DB_PASSWORD; never logged
    // PostgreSQL: the role client statements run under (read-only, vnmtupexd --init makes it);
    // empty: the owner's connection, as before
    QString ClientUser;
    QString ClientPassword;  // from the file or $VNMTUPEX_DB_CLIENT_PASSWORD; never logged
    ReadLimits Limits;
};

/// The keys of the passwords the server stores (secrets.h), from [Secrets] of the settings.
struct SecretSettings {
    QString File;            // the settings file they are kept in; empty: none
    QByteArray Key;          // 32 bytes; empty: none yet (vnmtupexd --init makes one)
    QByteArray PreviousKey;  // set while a key rotation has not ended
};

/// How the remote ERP gateway reaches a company's ERP (GN_WEBSE type "C" with an https URL).
struct ErpSettings {
    QString CAFile;           // PEM of the CAs the ERP's certificate is checked against; empty: the system's
    int ConnectSeconds = 10;  // to connect and for the TLS handshake
    int ReadSeconds = 120;    // for the ERP's answer
    int Attempts = 3;         // sends of one request (the same key) before the run gives up
    int BackoffMs = 500;      // wait before the second attempt, doubled for each next one
};

/// The listener's settings (address, port, certificate, key, threads, limits, timeouts) and the rest.
struct ServerSettings : remote::RpcServerSettings {
    QString DataDir;                               // relative paths are taken from here
    DatabaseSettings Database;
    SecretSettings Secrets;
    ErpSettings Erp;                               // [Erp]
    int SessionIdleSeconds = 3600;                 // a session unused this long expires
    int PasswordIterations = 120000;               // PBKDF2 rounds for new password hashes
    LoginThrottleSettings LoginThrottle;           // waits and locks after failed logins
    QString DemoPassword = QStringLiteral("demo"); // password of the demo user DEMO
    bool DemoOnFirstStart = false;                 // in-process: demo data into an empty database
    QString HealthAddress = QStringLiteral("127.0.0.1");  // /salud and /metricas; empty: none
    int HealthPort = 8444;                                // 0: any free port
    int PaceMs = 0;                                // pause after each interface record sent (0: none);
                                                   // $VNMTUPEX_PAUSA_MS wins over the file
};

/// Reads the file (missing keys keep their defaults); relative paths are resolved against
/// dataDir, or the file's folder when dataDir is empty.
ServerSettings LoadSettings(const QString& fileName, const QString& dataDir = QString());
/// The defaults for a data folder: SQLite file vnmtupex.db, server.crt and server.key there.
ServerSettings DefaultSettings(const QString& dataDir);

} // namespace appserver
