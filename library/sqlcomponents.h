#pragma once
// The library's local data access: SDatabase, a database connection with the suite's
// settings, and SQuery, a query on such a connection with its statement as lines, typed
// positional parameters, and rows that can be edited and written back to its table.
#include "db/sqlconnection.h"
#include "db/sqlquery.h"

/// A connection of the host's data-access layer. Login prompt, host-managed transactions and
/// the isolation level keep their neutral values here: nothing in the library changes them.
class SDatabase : public db::TSQLConnection {
    Q_OBJECT
public:
    explicit SDatabase(QObject* AOwner = nullptr, const QString& AName = QString())
        : db::TSQLConnection(AOwner, AName) {}

    bool LoginPrompt() const { return FLoginPrompt; }
    void SetLoginPrompt(bool V) { FLoginPrompt = V; }
    bool HostTransaction() const { return FHostTransaction; }
    void SetHostTransaction(bool V) { FHostTransaction = V; }
    int IsolationLevel() const { return FIsolationLevel; }
    void SetIsolationLevel(int V) { FIsolationLevel = V; }

private:
    bool FLoginPrompt = false;
    bool FHostTransaction = false;
    int FIsolationLevel = 0;
};

/// A query of the host's data-access layer: the platform's query with the suite's settings
/// of the host component (neutral here).
class SQuery : public db::TSQLQuery {
    Q_OBJECT
public:
    explicit SQuery(QObject* AOwner = nullptr, const QString& AName = QString())
        : db::TSQLQuery(AOwner, AName) {}

    /// The lines joined with line breaks.
    QString SQLText() const { return Text(); }
    void SetSQLText(const QString& T) { SetSQL(T.split(u'\n')); }

    int Company() const { return FCompany; }
    void SetCompany(int V) { FCompany = V; }
    bool DebugMode() const { return FDebugMode; }
    void SetDebugMode(bool V) { FDebugMode = V; }
    bool LogStatements() const { return FLogStatements; }
    void SetLogStatements(bool V) { FLogStatements = V; }

private:
    int FCompany = 0;
    bool FDebugMode = false;
    bool FLogStatements = false;
};
