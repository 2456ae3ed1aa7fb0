#pragma once
// The statements this module sends, the only ones a client statement may be. A client
// statement is accepted when its tokens are those of a known statement, followed, where that
// statement allows it, by query-by-example conditions on its own columns and an ordering by
// them; what then runs is the server's own text of that statement with the conditions and the
// ordering written again from their parse. Anything else is refused before a database sees it.
#include "rtl/exceptions.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace appserver {

/// The kinds of statement clients send, each a short list of known texts.
enum class TStatementSet {
    Companies,     // the host's company list
    ThirdParties,  // the preview and run of Clientes, Proveedores and Terceros
    Movements,     // the preview and run of Movimiento Contable, its grouping last
    WebService,    // the web-service parameters tested before a run
    Lookups,       // the library's four political-division lookups
};

/// A client statement that is not one of the known ones: the message names who refused it.
class EStatementRefused : public rtl::Exception {
public:
    using Exception::Exception;
};

struct TAcceptedStatement {
    QString Sql;                   // what runs: the server's text, the conditions written again
    QString Conditions;            // those conditions in parentheses, as Sql has them; empty: none
    QString Order;                 // the ordering asked for, as Sql ends with it; empty: none
    QString CompanyParam;          // the marker binding the company whose rows are read; empty: none
    QStringList ConditionParams;   // markers the conditions name (the client's values)
    QStringList ConditionColumns;  // columns the conditions compare
};

/// The known statement that sql is, for who (a provider or method name, for the message);
/// EStatementRefused "<who> no admite esta sentencia: <reason>" when it is none. postgres:
/// texts are read as PostgreSQL would (no backslash accepted inside them).
TAcceptedStatement AcceptStatement(TStatementSet set, const QString& who, const QString& sql, bool postgres);

/// The set of the client statements a provider runs; nullopt for a provider without any.
std::optional<TStatementSet> ProviderStatementSet(const QString& provider);
/// The set of an interface's statement: 0 to 2 third parties, 3 movements.
TStatementSet InterfaceStatementSet(int interfaz);

/// The known texts of a set, as the module sends them.
QStringList KnownStatements(TStatementSet set);
/// The columns the conditions of a set's statements may compare; empty when they take none.
QStringList ConditionColumns(TStatementSet set);

}  // namespace appserver
