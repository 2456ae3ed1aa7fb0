/*
 * Limits what a client statement can read to the companies granted to its user. GrantedCompanies
 * loads the scope, CompanyParamsRefusal tests the statement's parameters against it, and
 * ScopedStatement wraps the text so that its table names resolve to filtered rows. The parameter
 * test yields a readable refusal, while the wrapping filters rows whatever the parameters hold.
 */
#include "appserver/companies.h"

#include "appserver/database.h"
#include "db/param.h"

#include <QSqlQuery>
#include <algorithm>
#include <cmath>

namespace appserver {

namespace {

// The tables with a company column that client statements may read.
const char* const kCompanyTables[] = {"GN_EMPRE", "GN_TERCE", "BI_EMPLE", "NM_CONTR", "NM_DNCMO", "GN_CUENT",
                                      "GN_WEBSE", "GN_LOGPR", "GN_DLOGE", "GN_RGPRO", "GN_DLOGF", "GN_CORMT"};

// GN_WEBSE as clients read it: the ERP database's user and password are never among them.
const char* const kWebseColumns = "COD_EMPR, TIP_SERV, WES_WSDL, WES_URLU, WES_SERV, WES_PEUR, BDE_SERV, BDE_NOBD,"
                                  " CAST(NULL AS VARCHAR(20)) AS BDE_USER, CAST(NULL AS VARCHAR(20)) AS BDE_PASS";

}  // namespace

TCompanyScope GrantedCompanies(TDatabase& db, const QString& user) {
    TCompanyScope s;
    QSqlQuery q = db.Exec(QStringLiteral("SELECT DISTINCT COD_EMPR FROM GN_USEMP WHERE UPPER(TRIM(COD_USUA)) = "
                                         "UPPER(TRIM(?))"),
                          {user});
    while (q.next())
        s.Companies << int16_t(q.value(0).toInt());
    // Sorting puts equal numbers side by side, which std::unique needs to drop repeats.
    std::sort(s.Companies.begin(), s.Companies.end());
    s.Companies.erase(std::unique(s.Companies.begin(), s.Companies.end()), s.Companies.end());
    return s;
}

QString CompanyRefusal(const QString& user, qint64 company) { return CompanyRefusal(user, QString::number(company)); }

QString CompanyRefusal(const QString& user, const QString& company) {
    return QStringLiteral("El usuario %1 no tiene permiso en la empresa %2").arg(user.trimmed(), company);
}

QString CompanyParamsRefusal(const db::TParams& params, const TCompanyScope& scope, const QString& user) {
    for (const auto& p : params) {
        // Matches by suffix, so PSM_COD_EMPR counts. A null is passed over because the row filter
        // still applies.
        if (!p->Name().toUpper().endsWith(u"COD_EMPR") || p->IsNull()) continue;
        const rtl::Variant& v = p->Value();
        double d = -1;
        try {
            d = v.AsFloat();
        } catch (const std::exception&) {
            return CompanyRefusal(user, v.IsArray() ? QString() : v.AsString().left(20));
        }
        // The range is tested before the cast, which would turn 65537 into company 1. Fractions
        // such as 2.5 and NaN fail the floor comparison.
        if (d != std::floor(d) || d < -32768 || d > 32767 || !scope.Companies.contains(int16_t(d)))
            return CompanyRefusal(user, QString::number(d, 'g', 12));
    }
    return QString();
}

QString ScopedStatement(const QString& sql, const TCompanyScope& scope, const QString& qualifier) {
    QString in;
    for (const int16_t c : scope.Companies)
        in += (in.isEmpty() ? QString() : QStringLiteral(",")) + QString::number(c);
    // Companies 1 and 3 give " WHERE COD_EMPR IN (1,3)"; no companies give a condition that no row
    // meets.
    const QString where =
        in.isEmpty() ? QStringLiteral(" WHERE 1 = 0") : QStringLiteral(" WHERE COD_EMPR IN (%1)").arg(in);
    QString with = QStringLiteral("WITH ");
    bool first = true;
    for (const char* t : kCompanyTables) {
        const QString name = QLatin1String(t);
        if (!first) with += QStringLiteral(",\n");
        first = false;
        const QString columns = name == u"GN_WEBSE" ? QLatin1String(kWebseColumns) : QStringLiteral("*");
        // The qualifier is joined directly to the table name, so it must bring its own dot.
        with += QStringLiteral("%1 AS (SELECT %2 FROM %3%1%4)").arg(name, columns, qualifier, where);
    }
    // The client's statement becomes a subquery, so a WITH list of its own stays its own.
    QString body = sql.trimmed();
    // A semicolon inside the parentheses would be a syntax error; "SELECT 1 ; ;" becomes "SELECT
    // 1".
    while (body.endsWith(u';'))
        body = body.chopped(1).trimmed();
    // The line break before the parenthesis ends a trailing "--" comment that would otherwise
    // swallow it. Plain concatenation leaves a "%1" in the client's text untouched.
    return with + QStringLiteral("\nSELECT * FROM (\n") + body + QStringLiteral("\n) AS vnm_alcance");
}

// Expects a bare name without schema or quotes, as the prefixes are matched from its first
// character.
bool IsPrivateTable(const QString& name) {
    return name.compare(u"GN_USUAR", Qt::CaseInsensitive) == 0 || name.compare(u"GN_USEMP", Qt::CaseInsensitive) == 0 ||
           name.startsWith(u"SV_", Qt::CaseInsensitive) || name.startsWith(u"SI_", Qt::CaseInsensitive);
}

}  // namespace appserver
