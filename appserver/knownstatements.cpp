/*
 * Decides whether a client's SQL text is one of a fixed list and, if so, gives back SQL built from
 * the server's own copy. AcceptStatement splits the text into tokens and tries Match on the
 * candidates that Known holds for the set; Match compares head, optional conditions, tail and
 * optional ordering, in that order. The candidates are built and tokenized once, at first use, and
 * only read afterwards. When none fits, the refusal reports the mismatch that lay furthest into
 * the text.
 */
#include "appserver/knownstatements.h"

#include "appserver/sqlgrammar.h"

#include <vector>

namespace appserver {

namespace {

using sql::TToken;

struct TKnown {
    QString Head;          // up to where conditions may follow
    QString Tail;          // after the conditions (the movements' grouping)
    QStringList Columns;   // what conditions may compare; empty: no conditions
    QString CompanyParam;  // the marker of the company whose rows it reads
    // HeadTokens lose their End marker, since more may follow the head; TailTokens keep theirs, so
    // an empty tail is just End.
    std::vector<TToken> HeadTokens, TailTokens;
};

QString Lines(std::initializer_list<const char*> lines) {
    QStringList l;
    for (const char* s : lines)
        l << QString::fromUtf8(s);
    return l.join(u'\n');
}

const QString kCompany = QStringLiteral("PSMCOD_EMPR");

std::vector<TKnown> Build(TStatementSet set) {
    switch (set) {
    // The ordering is part of the head and there are no condition columns, so nothing may be added
    // to this text. It has no company marker because it reads the rows of every company.
    case TStatementSet::Companies:
        return {{Lines({"SELECT COD_EMPR, NOM_EMPR, NIT_EMPR, PAI_EMPR, BMP_REPO", "  FROM GN_EMPRE",
                        " ORDER BY COD_EMPR"}),
                 {},
                 {},
                 {},
                 {},
                 {}}};
    case TStatementSet::ThirdParties:
        return {{Lines({"SELECT DISTINCT COD_TERC,DIG_VERI,TIP_TERC,NOM_TERC,",
                        "       APE_TERC,DIR_TERC,TEL_TERC,DCE_MAIL", "  FROM GN_TERCE A,BI_EMPLE B, NM_CONTR C",
                        " WHERE A.COD_EMPR= B.COD_EMPR", "   AND A.COD_TERC = B.COD_EMPL",
                        "   AND B.COD_EMPR = C.COD_EMPR", "   AND B.COD_EMPL = C.COD_EMPL",
                        "   AND A.COD_EMPR = :PSMCOD_EMPR", "   AND C.FEC_INGR >= :PDTFEC_INGR"}),
                 {},
                 QStringLiteral("COD_TERC,DIG_VERI,TIP_TERC,NOM_TERC,APE_TERC,DIR_TERC,TEL_TERC,DCE_MAIL").split(u','),
                 kCompany,
                 {},
                 {}}};
    // Conditions go between head and tail, so they are part of the WHERE: one on VAL_TRAN tests
    // single movements before SUM adds them up. The grouping repeats each selected column but the
    // sum, so a plain column added to the SELECT belongs in the grouping too.
    case TStatementSet::Movements:
        return {
            {Lines({"SELECT COD_IPRO,FEC_PROC,COD_CONT,", "CAM_ADI1,CAM_ADI2,COD_CUEN,", "COD_TREL,CCO_RELA,NAT_TRAN,",
                    "SUM(VAL_TRAN) VAL_TRAN,TIP_REGI,", "CTA_CEOP,CAM_ADI3,CTA_UNES,", "SUB_CUE1,SUB_CUE2,SUB_CUE3,",
                    "SUB_CUE4,SUB_CUE5", " FROM NM_DNCMO", " WHERE FEC_PROC = :PDTFEC_PROC",
                    "AND EST_MOVI = :PSTEST_MOVI", "AND COD_EMPR = :PSMCOD_EMPR"}),
             u'\n' + Lines({" GROUP BY COD_IPRO,FEC_PROC,COD_CONT,", "CAM_ADI1,CAM_ADI2,COD_CUEN,",
                            "COD_TREL,CCO_RELA,NAT_TRAN,", "TIP_REGI,CTA_CEOP,CAM_ADI3,", "CTA_UNES,",
                            "SUB_CUE1,SUB_CUE2,SUB_CUE3,", "SUB_CUE4,SUB_CUE5"}),
             QStringLiteral("COD_IPRO,FEC_PROC,COD_CONT,CAM_ADI1,CAM_ADI2,COD_CUEN,COD_TREL,CCO_RELA,NAT_TRAN,"
                            "VAL_TRAN,TIP_REGI,CTA_CEOP,CAM_ADI3,CTA_UNES,SUB_CUE1,SUB_CUE2,SUB_CUE3,SUB_CUE4,"
                            "SUB_CUE5")
                 .split(u','),
             kCompany,
             {},
             {}}};
    case TStatementSet::WebService:
        return {{Lines({"SELECT * FROM GN_WEBSE", "WHERE COD_EMPR = :PSMCOD_EMPR", "AND TIP_SERV = :PSTTIP_SERV"}),
                 {},
                 {},
                 kCompany,
                 {},
                 {}}};
    case TStatementSet::Lookups: {
        std::vector<TKnown> l;
        for (const char* s :
             {"select * from gn_paise", "select  cod_pais,cod_dpto,nom_mpio from gn_divip where  cod_mpio =  0",
              "select   cod_pais,cod_dpto,cod_mpio,nom_mpio from gn_divip where   cod_mpio  >  0 and cod_loca = 0",
              "select cod_pais,cod_dpto,cod_mpio,cod_loca,nom_mpio from gn_divip where cod_loca > 0"})
            l.push_back({QString::fromUtf8(s), {}, {}, {}, {}, {}});
        return l;
    }
    }
    return {};
}

const std::vector<TKnown>& Known(TStatementSet set) {
    static const auto all = [] {
        std::vector<std::vector<TKnown>> v;
        // The set's number is the index into the vector, so Lookups has to stay the last
        // enumerator, or the ones after it would have no entry.
        for (int s = 0; s <= int(TStatementSet::Lookups); ++s) {
            v.push_back(Build(TStatementSet(s)));
            for (TKnown& k : v.back()) {
                // Reading without the PostgreSQL rule makes no difference here, as the server's
                // texts hold no quoted strings.
                k.HeadTokens = sql::Tokenize(k.Head, false);
                k.HeadTokens.pop_back();  // its End
                k.TailTokens = sql::Tokenize(k.Tail, false);
            }
        }
        return v;
    }();
    return all[size_t(set)];
}

// Where a statement stopped being the known one, for the refusal.
struct TMismatch {
    qsizetype Pos = -1;
    QString Reason;
};

// The accepted statement when the tokens are k's; otherwise where they left it.
std::optional<TAcceptedStatement> Match(const TKnown& k, const std::vector<TToken>& c, TMismatch& far) {
    size_t i = 0;
    const auto differ = [&](const QString& expected) {
        // Keeps the candidate that got furthest. For "select * from gn_divip" against the lookups,
        // the first leaves it at offset 14, reported as position 15; the others stop at offset 7,
        // at the asterisk, and are ignored.
        if (c[i].Pos <= far.Pos) return;
        far.Pos = c[i].Pos;
        far.Reason = QStringLiteral("difiere de la sentencia conocida en la posición %1: se esperaba %2 y llegó %3")
                         .arg(c[i].Pos + 1)
                         .arg(expected, sql::Describe(c[i]));
    };
    // The index cannot run past the end: it advances only on a match, head tokens hold no End, and
    // the tail loop stops at its own.
    for (const TToken& h : k.HeadTokens) {
        if (!c[i].Same(h)) {
            differ(sql::Describe(h));
            return std::nullopt;
        }
        ++i;
    }
    TAcceptedStatement a;
    a.Sql = k.Head;
    a.CompanyParam = k.CompanyParam;
    if (!k.Columns.isEmpty() && c[i].Is(QLatin1StringView("AND"))) {
        const qsizetype at = c[i].Pos;
        try {
            // Parsing starts after the AND. The rewritten conditions come in parentheses, as in
            // AND (x OR y), so an OR among them cannot widen the head's filters, the company's
            // included.
            sql::TConditions w = sql::ParseConditions(c, i + 1, k.Columns);
            a.Conditions = std::move(w.Sql);
            a.Sql += QStringLiteral("\n   AND ") + a.Conditions;
            a.ConditionParams = std::move(w.Params);
            a.ConditionColumns = std::move(w.Columns);
            i = w.Next;
        } catch (const sql::ENotGrammar& e) {
            far.Pos = at;
            far.Reason = QStringLiteral("sus condiciones no se admiten: ") + e.Message();
            return std::nullopt;
        }
    }
    for (const TToken& t : k.TailTokens) {
        if (t.Kind == sql::TTokenKind::End) break;
        if (!c[i].Same(t)) {
            differ(sql::Describe(t));
            return std::nullopt;
        }
        ++i;
    }
    a.Sql += k.Tail;
    if (!k.Columns.isEmpty() && c[i].Is(QLatin1StringView("ORDER"))) {
        const qsizetype at = c[i].Pos;
        try {
            // Unlike the conditions, the ordering is parsed from its own first word. It comes
            // after the tail because ORDER BY follows GROUP BY in SQL.
            sql::TOrder o = sql::ParseOrder(c, i, k.Columns);
            a.Order = std::move(o.Sql);
            a.Sql += QStringLiteral("\n ") + a.Order;
            i = o.Next;
        } catch (const sql::ENotGrammar& e) {
            far.Pos = at;
            far.Reason = QStringLiteral("su orden no se admite: ") + e.Message();
            return std::nullopt;
        }
    }
    // Tokens left over refuse the whole text, even though all before them matched.
    if (c[i].Kind != sql::TTokenKind::End) {
        differ(QStringLiteral("el final de la sentencia"));
        return std::nullopt;
    }
    return a;
}

}  // namespace

TAcceptedStatement AcceptStatement(TStatementSet set, const QString& who, const QString& text, bool postgres) {
    const auto refuse = [&](const QString& why) -> EStatementRefused {
        return EStatementRefused(QStringLiteral("%1 no admite esta sentencia: %2").arg(who, why));
    };
    std::vector<TToken> tokens;
    try {
        tokens = sql::Tokenize(text, postgres);
    } catch (const sql::ENotGrammar& e) {
        throw refuse(e.Message());
    }
    // The token list ends with an End even for blank text, so a single token means there is
    // nothing to compare.
    if (tokens.size() == 1) throw refuse(QStringLiteral("la sentencia está vacía"));
    TMismatch far;
    for (const TKnown& k : Known(set))
        if (auto a = Match(k, tokens, far)) return std::move(*a);
    throw refuse(far.Reason);
}

std::optional<TStatementSet> ProviderStatementSet(const QString& provider) {
    static const std::pair<const char*, TStatementSet> map[] = {
        {"DtsGnEmpre", TStatementSet::Companies},     {"DtsTerceros", TStatementSet::ThirdParties},
        {"DtsMovContable", TStatementSet::Movements}, {"DtsWebse", TStatementSet::WebService},
        {"DtsPTemporal", TStatementSet::Lookups},
    };
    for (const auto& [name, set] : map)
        if (provider.compare(QLatin1StringView(name), Qt::CaseInsensitive) == 0) return set;
    return std::nullopt;
}

// Each number but 3 gives third parties, those outside 0 to 3 too.
TStatementSet InterfaceStatementSet(int interfaz) {
    return interfaz == 3 ? TStatementSet::Movements : TStatementSet::ThirdParties;
}

QStringList KnownStatements(TStatementSet set) {
    QStringList l;
    for (const TKnown& k : Known(set))
        l << k.Head + k.Tail;
    return l;
}

// The first statement speaks for the set: the one set with several texts, Lookups, takes no
// conditions.
QStringList ConditionColumns(TStatementSet set) { return Known(set).front().Columns; }

}  // namespace appserver
