#pragma once
// The companies a request may read: a client statement reads only rows of the companies its
// user is granted (GN_USEMP), whatever its text says. The server binds them itself: every
// table with a company column is shadowed, for the statement, by its rows of those companies
// alone, and the credentials of GN_WEBSE never leave the server.
#include <QList>
#include <QString>
#include <cstdint>

namespace db {
class TParams;
}

namespace appserver {

class TDatabase;

/// The companies whose rows a client statement may read.
struct TCompanyScope {
    QList<int16_t> Companies;  // sorted, without repeats; empty: none
};

/// The companies a user (as stored) is granted for any program (GN_USEMP), read on the writer.
TCompanyScope GrantedCompanies(TDatabase& db, const QString& user);

/// "El usuario U no tiene permiso en la empresa N".
QString CompanyRefusal(const QString& user, qint64 company);
QString CompanyRefusal(const QString& user, const QString& company);

/// The refusal (CompanyRefusal) of the first company parameter (a name ending in COD_EMPR)
/// whose value is not a granted company; empty when every one is granted or null.
QString CompanyParamsRefusal(const db::TParams& params, const TCompanyScope& scope, const QString& user);

/// The statement as the database runs it: a WITH list first that shadows each company table
/// by its rows of the scope's companies (read from qualifier + table, which a statement's own
/// names never reach) and blanks GN_WEBSE's credentials; the statement itself becomes a
/// subquery, so a WITH list of its own stays its own.
QString ScopedStatement(const QString& sql, const TCompanyScope& scope, const QString& qualifier);

/// Whether a table holds credentials or the server's own records, never read by a client
/// statement (the users and their grants, the server's tables SV_*, the ERP's books SI_*).
bool IsPrivateTable(const QString& name);

}  // namespace appserver
