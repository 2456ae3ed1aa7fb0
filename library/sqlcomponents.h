#pragma once
// The library's local data access: SDatabase, a database connection with the suite's
// settings, and SQuery, a query on such a connection with its statement as lines, typed
// positional parameters and rows that can be edited and written back.
#include "db/dataset.h"
#include "db/param.h"
#include "db/sqlconnection.h"

#include <QPointer>
#include <QStringList>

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

/// A query of the host's data-access layer. Replacing the lines rebuilds Params from the
/// statement's :NAME markers (keeping type and value of a parameter of the same name). The
/// statement's {IF X}...{fi} sections are resolved by the connection when it runs, against
/// the driver the query is bound to at that moment.
///
/// Posted rows are written to UpdatingTable (by default the first table after FROM): an
/// insert writes every non-null field that takes part in updates, an edit writes the changed
/// fields and finds its row by the key fields (or, without keys, by every field in WHERE).
class SQuery : public db::TDataSet {
    Q_OBJECT
public:
    explicit SQuery(QObject* AOwner = nullptr, const QString& AName = QString());

    db::TSQLConnection* Connection() const { return FConnection; }
    void SetConnection(db::TSQLConnection* C) { FConnection = C; }

    const QStringList& SQL() const { return FSQL; }
    void SetSQL(const QStringList& Lines);
    QString SQLText() const { return FSQL.join(u'\n'); }
    void SetSQLText(const QString& Text) { SetSQL(Text.split(u'\n')); }

    db::TParams& Params() { return FParams; }
    const db::TParams& Params() const { return FParams; }
    db::TParam& ParamByName(const QString& Name) const { return FParams.ParamByName(Name); }

    /// Runs the statement without a result set; RowsAffected tells the rows it changed.
    void ExecSQL();
    int RowsAffected() const { return FRowsAffected; }

    /// The table posted rows go to; empty: the first name after FROM in the statement.
    QString UpdatingTable() const;
    void SetUpdatingTable(const QString& T) { FUpdatingTable = T; }

    // The suite's settings of the host component; neutral here.
    int Company() const { return FCompany; }
    void SetCompany(int V) { FCompany = V; }
    bool DebugMode() const { return FDebugMode; }
    void SetDebugMode(bool V) { FDebugMode = V; }
    bool LogStatements() const { return FLogStatements; }
    void SetLogStatements(bool V) { FLogStatements = V; }

protected:
    void InternalOpen() override;
    void InternalPost(const db::TRecord* oldRecord, const db::TRecord& newRecord) override;
    void InternalDelete(const db::TRecord& record) override;

private:
    db::TSQLConnection& CheckConnection() const;
    /// WHERE text and its parameters locating a stored row.
    QString RowCondition(const db::TRecord& Row, db::TParams& P) const;

    QPointer<db::TSQLConnection> FConnection;
    QStringList FSQL;
    db::TParams FParams;
    int FRowsAffected = -1;
    QString FUpdatingTable;
    int FCompany = 0;
    bool FDebugMode = false;
    bool FLogStatements = false;
};
