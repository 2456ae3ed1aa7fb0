#pragma once
// A failure of the database: the message users see plus what a developer needs to find it,
// the driver identifier, the operation that failed, the statement and the database's text.
#include "rtl/exceptions.h"

#include <QString>

namespace db {

class ESQLError : public rtl::EDatabaseError {
public:
    /// What failed: opening the connection, a statement, or beginning or ending a transaction.
    enum class TKind { Connection, Statement, Transaction };

    ESQLError(TKind Kind, QString Message, QString DriverId, QString Function, QString Statement,
              QString DatabaseText, QString NativeCode)
        : EDatabaseError(std::move(Message)), FKind(Kind), FDriverId(std::move(DriverId)),
          FFunction(std::move(Function)), FStatement(std::move(Statement)), FDatabaseText(std::move(DatabaseText)),
          FNativeCode(std::move(NativeCode)) {}

    TKind Kind() const { return FKind; }

    /// "MSSQL", "ORA", "PG", "SQLITE".
    const QString& DriverId() const { return FDriverId; }
    /// The operation that failed ("TSQLQuery::Open", "TSQLConnection::Commit", ...).
    const QString& Function() const { return FFunction; }
    /// The statement as sent to the database; empty for connects and transactions.
    const QString& Statement() const { return FStatement; }
    /// The database's and the driver's own text.
    const QString& DatabaseText() const { return FDatabaseText; }
    /// The database's error code (SQLSTATE or native number), when the driver gives one.
    const QString& NativeCode() const { return FNativeCode; }

private:
    TKind FKind;
    QString FDriverId, FFunction, FStatement, FDatabaseText, FNativeCode;
};

}  // namespace db
