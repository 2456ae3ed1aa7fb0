#pragma once
// A database connection over Qt SQL: a driver identifier ("MSSQL", "ORA", "PG", "SQLITE",
// without regard to case), the connection settings, connect on first use, an after-connect
// event, direct statements with bound parameters and transactions.
//
// Qt connections belong to the thread that opened them, so each thread that uses a
// TSQLConnection gets a connection of its own (opened on its first use, closed when the
// thread ends or the component is freed). Settings apply to connections opened afterwards.
#include "db/component.h"
#include "db/param.h"
#include "db/sqldialect.h"
#include "db/sqlerror.h"
#include "db/statementcache.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QSqlError;

namespace db {

class TSQLConnection;
using TConnectionNotifyEvent = std::function<void(TSQLConnection*)>;

class TSQLConnection : public TComponent {
    Q_OBJECT
public:
    explicit TSQLConnection(QObject* owner = nullptr, const QString& name = QString());
    ~TSQLConnection() override;

    // Settings. The password is kept for connecting only: no message or log shows it.
    QString DriverName() const;
    void SetDriverName(const QString& v);
    QString Server() const;
    void SetServer(const QString& v);
    int Port() const;
    void SetPort(int v);
    QString Database() const;
    void SetDatabase(const QString& v);
    QString UserName() const;
    void SetUserName(const QString& v);
    void SetPassword(const QString& v);
    /// Extra "name=value" settings: "Options" (Qt connect options), "ODBCDriver", ...
    QStringList Params() const;
    void SetParams(const QStringList& v);

    /// The dialect of the driver identifier; EDatabaseError when it is not one of the four.
    const TSQLDialect& Dialect() const;
    /// The driver identifier upper-cased ("MSSQL", "ORA", ...).
    QString DriverId() const;

    /// Whether the calling thread's connection is open.
    bool Connected() const;
    void SetConnected(bool v) { v ? Open() : Close(); }
    void Open();
    /// Closes the calling thread's connection (rolling back an open transaction).
    void Close();
    /// The calling thread's Qt connection, connected on first use.
    QSqlDatabase Connection();

    /// Runs a statement directly; :NAME markers take the values of Params. {IF X} sections
    /// are resolved first. Returns the rows affected (-1 when the driver does not tell).
    int ExecSQL(const QString& Sql);
    int ExecSQL(const QString& Sql, const TParams& Params);
    /// Prepares a statement: sections resolved, markers bound positionally from Params (each
    /// occurrence takes its parameter's value), executed. Errors are ESQLError naming the
    /// driver, Function and the statement.
    QSqlQuery Execute(const QString& Sql, const TParams* Params, bool ForwardOnly = true,
                      const QString& Function = QString());
    /// The same for a statement whose sections are already resolved.
    QSqlQuery ExecuteResolved(const QString& Resolved, const TParams* Params, bool ForwardOnly,
                              const QString& Function);
    /// Runs a statement with ? placeholders bound in order to Values (already converted by
    /// the dialect). The text is sent as it is: no sections, no markers.
    QSqlQuery ExecuteBound(const QString& Text, const std::vector<QVariant>& Values, const QString& Function);
    /// The statement with its :NAME markers replaced by placeholders, one per occurrence
    /// (Numbered: $1, $2, ...; otherwise ?), and in Values the value each takes, converted by
    /// the dialect. EDatabaseError when Params lacks a marker's parameter.
    QString BindMarkers(const QString& Resolved, const TParams* Params, bool Numbered, std::vector<QVariant>& Values) const;
    /// The reading statements the calling thread's connection keeps prepared (connected on
    /// first use); emptied whenever that connection closes.
    TStatementCache& Statements();

    /// Immediate: the transaction takes the database's write lock as it begins, where the
    /// dialect offers it (TFeature::ImmediateTransactions), so that writers wait for each other
    /// at the start instead of failing halfway.
    void StartTransaction(bool Immediate = false);
    void Commit();
    void Rollback();
    bool InTransaction() const;

    /// The statement with its {IF X}text{fi} sections resolved for this driver.
    QString ResolveSQL(const QString& Sql) const;

    /// Runs after each connect of a thread's connection; an exception from it closes that
    /// connection again and reaches the operation that connected.
    TConnectionNotifyEvent AfterConnect;
    TConnectionNotifyEvent BeforeConnect;

    /// ESQLError of a failed statement, naming the driver and carrying the database's own text
    /// (the password, should a driver echo it, is masked); Statement is added on a second line.
    [[noreturn]] void RaiseError(const QString& What, const QSqlError& Error, const QString& Statement = QString(),
                                 const QString& Function = QString()) const {
        RaiseError(ESQLError::TKind::Statement, What, Error, Statement, Function);
    }
    /// The same for a failure of the given kind (a connect, a transaction).
    [[noreturn]] void RaiseError(ESQLError::TKind Kind, const QString& What, const QSqlError& Error,
                                 const QString& Statement, const QString& Function) const;

private:
    struct ThreadConnection {
        QString Name;
        bool InTransaction = false;
        std::shared_ptr<TStatementCache> Statements = std::make_shared<TStatementCache>();
    };
    ThreadConnection& Current();
    const ThreadConnection* FindCurrent() const;
    TSQLConnectionSettings SettingsCopy() const;
    QSqlQuery Run(QSqlDatabase Db, const QString& Text, const std::vector<QVariant>& Values, const QString& Shown,
                  const QString& Function, bool ForwardOnly);

    mutable std::mutex FMutex;
    QString FDriverName = QStringLiteral("MSSQL");
    TSQLConnectionSettings FSettings;
    const uint64_t FSerial;
    std::map<uint64_t, ThreadConnection> FThreads;  // by thread serial
};

/// Resolves {IF X}text{fi} sections (markers without regard to case, sections may nest):
/// a section of DriverId keeps its text, any other goes with its markers.
QString ResolveConditionalSections(const QString& Sql, const QString& DriverId);

/// Scope guard: starts a transaction, rolls it back when it is left without Commit (also
/// when an exception unwinds).
class TSQLTransaction {
public:
    /// Immediate as for StartTransaction. JoinOpen: when the connection is already in a
    /// transaction the guard works inside it and leaves it to its owner (Commit and the
    /// destructor then do nothing).
    explicit TSQLTransaction(TSQLConnection& Connection, bool Immediate = false, bool JoinOpen = false);
    ~TSQLTransaction();
    TSQLTransaction(const TSQLTransaction&) = delete;
    TSQLTransaction& operator=(const TSQLTransaction&) = delete;
    void Commit();

private:
    TSQLConnection& FConnection;
    bool FDone = false;
};

}  // namespace db
