/*
 * Answers a client's request for rows from a named provider. GetProviderRecords looks the name up
 * in a constant table, refuses companies or sessions that are not the caller's, settles the SQL
 * text and runs it through the database's read-only path. The text is either the client's
 * statement, once accepted, or the provider's own with its optional conditions. Refusals and query
 * failures leave as remote errors with a Spanish message.
 */
#include "appserver/providers.h"

#include "appserver/database.h"
#include "appserver/methods.h"
#include "appserver/knownstatements.h"
#include "db/datapacket.h"
#include "db/param.h"
#include "remote/errors.h"

namespace appserver {

const std::vector<TProvider>& Providers() {
    // Built once and never changed, so the pointers Find returns stay valid. Entries with an empty
    // Statement run the client's statement.
    static const std::vector<TProvider> list = {
        {QStringLiteral("DtsGnEmpre"), {}, {}, {}, {}},
        {QStringLiteral("DtsTerceros"), {}, {}, {}, {}},
        {QStringLiteral("DtsMovContable"), {}, {}, {}, {}},
        {QStringLiteral("DtsWebse"), {}, {}, {}, {}},
        {QStringLiteral("DtsPTemporal"), {}, {}, {}, {}},
        {QStringLiteral("DtsPGnDloge"),
         QStringLiteral("SELECT COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, FEC_PROC, RMT_ERRO, TXT_ERRO"
                        " FROM GN_DLOGE WHERE COD_EMPR = :PSM_COD_EMPR AND RMT_LOGP = :PIN_RMT_LOGP"),
         QStringLiteral("RMT_THRD, RMT_ERRO"),
         {{QStringLiteral("PST_COD_PROG"), QStringLiteral("UPPER(TRIM(COD_PROG)) = UPPER(TRIM(:PST_COD_PROG))")}},
         {}},
        {QStringLiteral("DtsPGnRgpro"),
         QStringLiteral("SELECT COD_EMPR, RMT_IPRO, COD_USUA, COD_PROG, COD_EMPL, NOM_EMPL, NUM_RGPR, NRO_REGI,"
                        " DES_RGPR, ACT_HORA FROM GN_RGPRO"
                        " WHERE COD_EMPR = :PSM_COD_EMPR AND RMT_IPRO = :PIN_RMT_IPRO"),
         QStringLiteral("ACT_HORA DESC"),
         {{QStringLiteral("PST_COD_PROG"), QStringLiteral("UPPER(TRIM(COD_PROG)) = UPPER(TRIM(:PST_COD_PROG))")},
          {QStringLiteral("PST_COD_USUA"), QStringLiteral("UPPER(TRIM(COD_USUA)) = UPPER(TRIM(:PST_COD_USUA))")}},
         QStringLiteral("PIN_RMT_IPRO")},
    };
    return list;
}

QStringList ProviderNames() {
    QStringList names;
    for (const auto& p : Providers()) names << p.Name;
    return names;
}

namespace {

// Ignores case and the spaces around the requested name; null when there is no such provider.
const TProvider* Find(const QString& name) {
    for (const auto& p : Providers())
        if (p.Name.compare(name.trimmed(), Qt::CaseInsensitive) == 0) return &p;
    return nullptr;
}

// The fixed statement with the optional conditions whose parameters have a value.
QString FixedStatement(const TProvider& p, const db::TParams& params) {
    // The statement must already have its WHERE, since conditions are appended with AND. Only text
    // from the table is joined here; the values stay parameters. For DtsPGnRgpro with PST_COD_PROG
    // given and PST_COD_USUA null, one condition is added, then ORDER BY ACT_HORA DESC.
    QString sql = p.Statement;
    for (const auto& o : p.Optionals) {
        const db::TParam* v = params.FindParam(o.Param);
        if (v && !v->IsNull()) sql += QStringLiteral(" AND ") + o.Condition;
    }
    if (!p.Order.isEmpty()) sql += QStringLiteral(" ORDER BY ") + p.Order;
    return sql;
}

// The refusal of a request for what is not the caller's: a company not granted, or the
// session of another user; empty when there is none.
QString NotTheCallers(const TCallContext& call, const TProvider& p, const db::TParams& params,
                      const TCompanyScope& granted) {
    // Companies are checked for every provider; the session only for those that name a
    // SessionParam.
    const QString company = CompanyParamsRefusal(params, granted, call.Session.User);
    if (!company.isEmpty()) return company;
    if (p.SessionParam.isEmpty()) return QString();
    const db::TParam* s = params.FindParam(p.SessionParam);
    // Stays 0 when the parameter is absent, null or not a number, and 0 is always refused, so
    // leaving the session out does not get round the check.
    int32_t number = 0;
    try {
        if (s && !s->IsNull()) number = s->Value().AsInteger();
    } catch (const rtl::Exception&) {
        // Not a number: no session of the caller's, refused below like any other.
    }
    if (number != 0 && call.IsCallersSession(number)) return QString();
    return QStringLiteral("La sesión %1 no es del usuario %2").arg(number).arg(call.Session.User.trimmed());
}

} // namespace

QByteArray GetProviderRecords(const TCallContext& call, const QString& provider, const QString& commandText,
                              const db::TParams& params) {
    TDatabase& db = call.Database;
    const TProvider* p = Find(provider);
    if (!p)
        throw remote::EProviderError(
            QStringLiteral("El servidor de aplicaciones no tiene el proveedor «%1»").arg(provider));
    // The same scope serves twice: to check the company parameters here, and to limit the rows
    // when the query runs.
    const TCompanyScope granted = GrantedCompanies(db, call.Session.User);
    const QString refusal = NotTheCallers(call, *p, params, granted);
    if (!refusal.isEmpty()) throw remote::EProviderError(refusal);
    QString sql;
    if (p->Statement.isEmpty()) {
        if (commandText.trimmed().isEmpty())
            throw remote::EProviderError(
                QStringLiteral("El proveedor %1 necesita la sentencia de la consulta").arg(p->Name));
        try {
            // What runs is the Sql that AcceptStatement returns, not the client's text. The
            // statement set is dereferenced directly, so a new provider with an empty Statement
            // needs a set of its own.
            sql = AcceptStatement(*ProviderStatementSet(p->Name), QStringLiteral("El proveedor ") + p->Name,
                                  commandText, !db.LocalFile())
                      .Sql;
        } catch (const EStatementRefused& e) {
            // Turned into the error type this function uses for its other refusals, keeping the
            // reason.
            throw remote::EProviderError(e.Message());
        }
    } else {
        // Blank text counts as no statement; anything else is refused rather than ignored, so a
        // client never takes the fixed rows for the answer to its own query.
        if (!commandText.trimmed().isEmpty())
            throw remote::EProviderError(
                QStringLiteral("El proveedor %1 no admite sentencias del cliente").arg(p->Name));
        sql = FixedStatement(*p, params);
    }
    try {
        // Only this call is covered by the handlers below; a failure while reading the granted
        // companies leaves as it was thrown.
        return db.ReadOnlyPacket(sql, params, granted);
    } catch (const remote::ERemoteError&) {
        // Caught ahead of the general handler so that a remote error keeps its type and message
        // instead of being wrapped.
        throw;
    } catch (const rtl::Exception& e) {
        throw remote::EProviderError(QStringLiteral("Error en el proveedor %1: %2").arg(p->Name, e.Message()));
    }
}

} // namespace appserver
