// The known statements and the grammar of their conditions: what is accepted, what runs then,
// and why the rest is refused.
#include "appserver/knownstatements.h"
#include "appserver/sqlgrammar.h"
#include "host/qbeliteral.h"
#include "rtl/settings.h"

#include <gtest/gtest.h>

using appserver::AcceptStatement;
using appserver::TStatementSet;

namespace {

// The name that opens a refusal; the refusal test checks that each message starts with it.
const QString kQuien = QStringLiteral("El proveedor DtsTerceros");

// front() needs a set that is not empty, and takes its first statement as the one under test.
QString Terceros() { return appserver::KnownStatements(TStatementSet::ThirdParties).front(); }
QString Movimientos() { return appserver::KnownStatements(TStatementSet::Movements).front(); }
// The movements' statement with conditions before its grouping, as the screen builds it.
QString MovimientosCon(const QString& condiciones) {
    // The cut falls on the line break before GROUP BY, which stays with the second half. With "\n
    // AND VAL_TRAN > 100" the result ends its WHERE with that line and goes on with "\n GROUP BY".
    // A statement without that exact text cannot be split here.
    const QString m = Movimientos();
    const qsizetype g = m.indexOf(QStringLiteral("\n GROUP BY"));
    return m.left(g) + condiciones + m.mid(g);
}

// Gives the text of the refusal, or an empty string when the statement is accepted, so tests can
// compare both outcomes as strings. Only EStatementRefused is turned into text: another exception
// leaves the function and fails the test. pg chooses the PostgreSQL reading of the statement.
QString Rechazo(TStatementSet set, const QString& sql, bool pg = false) {
    try {
        AcceptStatement(set, kQuien, sql, pg);
        return QString();
    } catch (const appserver::EStatementRefused& e) {
        return e.Message();
    }
}

}  // namespace

// Whatever spacing and case the client sends, the text handed back must be the known one,
// character by character. What runs is then the server's own statement and not the client's copy
// of it.
TEST(SentenciasConocidas, CadaSentenciaDelModuloSeAceptaTalCualYSinImportarLosBlancos) {
    for (TStatementSet set : {TStatementSet::Companies, TStatementSet::ThirdParties, TStatementSet::Movements,
                              TStatementSet::WebService, TStatementSet::Lookups})
        for (const QString& sql : appserver::KnownStatements(set)) {
            EXPECT_EQ(AcceptStatement(set, kQuien, sql, true).Sql, sql);
            // Folds each run of blanks into one space, lowers the case and puts blanks around the
            // commas: "COD_TERC,DIG_VERI" becomes "cod_terc ,\tdig_veri". The next check also adds
            // a line break at each end.
            QString otra = sql.simplified().toLower();
            otra.replace(u',', QStringLiteral(" ,\t"));
            EXPECT_EQ(AcceptStatement(set, kQuien, QStringLiteral("\r\n ") + otra + u'\n', false).Sql, sql);
        }
    // The parameter that carries the company is reported by name, without its colon.
    EXPECT_EQ(AcceptStatement(TStatementSet::ThirdParties, kQuien, Terceros(), false).CompanyParam,
              QStringLiteral("PSMCOD_EMPR"));
    // Here the known text is in lower case and the client's in capitals, so the answer shows which
    // of the two is returned.
    EXPECT_EQ(AcceptStatement(TStatementSet::Lookups, kQuien, QStringLiteral("SELECT * FROM GN_PAISE"), false).Sql,
              QStringLiteral("select * from gn_paise"));
}

// Conditions have no fixed text to compare with, so they are parsed and written out again in one
// form. The outer parentheses keep all that the client added as a single operand of the
// statement's own AND.
TEST(SentenciasConocidas, LasCondicionesSeEscribenDeNuevoDentroDeParentesis) {
    // Cliente is what gets appended to the third parties' statement, Servidor what must come back
    // after the server's own AND, and Pg the dialect. Backslashes in a text depend on that last
    // one: the 'C:\dir' case passes with false, while the next test has a backslash refused with
    // true.
    const struct {
        const char* Cliente;
        const char* Servidor;
        bool Pg;
    } casos[] = {
        // What the query-by-example dialog writes for each operator and type.
        {"\n   AND NOM_TERC LIKE 'A%'\n   AND COD_TERC > 80000100", "(NOM_TERC LIKE 'A%' AND COD_TERC > 80000100)",
         true},
        {" and cod_terc = 'O''Hara'", "(COD_TERC = 'O''Hara')", true},
        {" AND DIR_TERC IS NULL AND TEL_TERC IS NOT NULL", "(DIR_TERC IS NULL AND TEL_TERC IS NOT NULL)", false},
        {" AND DIG_VERI <= -3 AND COD_TERC >= 1.5e+20", "(DIG_VERI <= -3 AND COD_TERC >= 1.5e+20)", false},
        {" AND DIG_VERI != +3", "(DIG_VERI <> 3)", false},
        // What a hand-written condition may add: OR in parentheses, NOT, IN, BETWEEN, markers.
        {" AND (NOM_TERC = 'A' OR NOT (APE_TERC NOT LIKE :PX)) AND DIG_VERI NOT IN (1, 2,3)",
         "((NOM_TERC = 'A' OR NOT (APE_TERC NOT LIKE :PX)) AND DIG_VERI NOT IN (1, 2, 3))", false},
        {" AND COD_TERC BETWEEN 1 AND 2 AND TIP_TERC = 'N'", "(COD_TERC BETWEEN 1 AND 2 AND TIP_TERC = 'N')", false},
        {" AND (NOM_TERC = 'A' OR DIG_VERI = 1)", "(NOM_TERC = 'A' OR DIG_VERI = 1)", false},
        {" AND NOM_TERC = 'C:\\dir'", "(NOM_TERC = 'C:\\dir')", false},
    };
    for (const auto& c : casos) {
        const appserver::TAcceptedStatement a =
            AcceptStatement(TStatementSet::ThirdParties, kQuien, Terceros() + QString::fromUtf8(c.Cliente), c.Pg);
        // The client's line breaks and its first AND are gone from the result, column names are in
        // capitals and the spacing is even: " and cod_terc = 'O''Hara'" comes back as "\n   AND
        // (COD_TERC = 'O''Hara')". The doubled quote must survive, or the text would end early.
        EXPECT_EQ(a.Sql, Terceros() + QStringLiteral("\n   AND ") + QString::fromUtf8(c.Servidor)) << c.Cliente;
    }
    // The movements' conditions go before their grouping, which stays last.
    const QString m = AcceptStatement(TStatementSet::Movements, kQuien,
                                      MovimientosCon(QStringLiteral("\n   AND VAL_TRAN > 100")), true)
                          .Sql;
    // The same helper builds the request and the expected text, so the two differ only in the
    // parentheses.
    EXPECT_EQ(m, MovimientosCon(QStringLiteral("\n   AND (VAL_TRAN > 100)")));
    // An ordering by the statement's columns goes last, written again too.
    EXPECT_EQ(AcceptStatement(TStatementSet::ThirdParties, kQuien,
                              Terceros() + " AND DIG_VERI = 1 order by cod_terc desc,NOM_TERC", false)
                  .Sql,
              Terceros() + "\n   AND (DIG_VERI = 1)\n ORDER BY COD_TERC DESC, NOM_TERC");
    // With no conditions, no empty parentheses are written: the ordering follows the grouping
    // directly. VAL_TRAN is accepted here as the name of the summed column, and an ASC that was
    // written is kept.
    EXPECT_EQ(AcceptStatement(TStatementSet::Movements, kQuien, Movimientos() + " ORDER BY VAL_TRAN ASC", false).Sql,
              Movimientos() + "\n ORDER BY VAL_TRAN ASC");
    // The markers and columns reported are those of the added conditions alone. The statement's
    // own PSMCOD_EMPR is not in the list, though it is a marker of the same text, so a caller can
    // tell which values still have to be supplied for the conditions.
    const auto a = AcceptStatement(TStatementSet::ThirdParties, kQuien, Terceros() + " AND NOM_TERC = :PNOMBRE", false);
    EXPECT_EQ(a.ConditionParams, QStringList({"PNOMBRE"}));
    EXPECT_EQ(a.ConditionColumns, QStringList({"NOM_TERC"}));
}

// Most cases append one fragment to a statement that would be accepted without it, so the fragment
// is what causes the refusal. The reason is checked as well, since a case refused for some other
// cause would prove nothing about its rule.
TEST(SentenciasConocidas, LoDemasSeRechazaDiciendoPorQue) {
    const QString t = Terceros();
    // The loop includes its upper bound, so it writes one comparison more than the limit: with the
    // 100 named in the expected message, i runs from 0 to 100 and gives 101.
    const QString muchas = [] {
        QString s;
        for (int i = 0; i <= appserver::sql::kMaxPredicates; ++i)
            s += QStringLiteral(" AND DIG_VERI = %1").arg(i);
        return s;
    }();
    // Razon is a fragment that the message must contain, not the whole of it. Pg matters where the
    // dialects read a text differently: in '\' OR 1=1 --' the backslash is the reason for the
    // refusal only when it is true.
    const struct {
        QString Sql;
        const char* Razon;
        bool Pg;
    } casos[] = {
        // The five ways PostgreSQL quotes differently from a plain reader.
        {t + " AND NOM_TERC = E'\\'' OR 1=1 --'", "texto con prefijo", true},
        {t + " AND NOM_TERC = '\\' OR 1=1 --'", "barra invertida", true},
        {t + " AND NOM_TERC = $$x$$", "«$»", true},
        {t + " AND U&\"NOM_TERC\" = 'x'", "texto con prefijo", true},
        {t + " AND [NOM_TERC] = 'x'", "«[»", true},
        {t + " AND NOM_TERC = 'x' -- comentario\r OR 1=1", "comentarios", true},
        {t + " /* x */", "comentarios", false},
        {t + " AND NOM_TERC = \"x\"", "«\"»", false},
        {t + " AND NOM_TERC = 'sin cerrar", "sin cerrar", false},
        {t + " AND NOM_TERC = '" + QString(appserver::sql::kMaxTextChars + 1, u'x') + "'", "más de 4000 caracteres",
         false},
        {t + " AND NOM_TERC = 'a' || 'b'", "«|»", false},
        {t + " AND DIG_VERI = 0x10", "número mal escrito", false},
        {t + " AND DIG_VERI = 1::int", "marcador", true},
        {t + QStringLiteral(" AND NOM_TERC = 'x'\u00a0"), "U+00a0", false},
        // Functions, sub-selects, unions, other statements, the statement's own company.
        {t + " AND NOM_TERC = pg_read_file('/etc/passwd')", "se esperaba un valor", true},
        {t + " AND pg_sleep(10) IS NULL", "funciones no se admiten", true},
        {t + " AND pg_advisory_lock(1) IS NOT NULL", "funciones no se admiten", true},
        {t + " AND NOM_TERC = REPLACE('x', 'x', 'xxxx')", "se esperaba un valor", false},
        {t + " AND COD_TERC IN (SELECT COD_USUA FROM GN_USUAR)", "se esperaba un valor", false},
        {t + " UNION SELECT COD_USUA,1,1,1,1,1,1,1 FROM GN_USUAR", "se esperaba el final de la sentencia", false},
        {t + "; DELETE FROM GN_TERCE", "«;»", false},
        {t + " OR A.COD_EMPR = 2", "se esperaba el final de la sentencia", false},
        {t + " AND NOM_TERC = 'x' OR A.COD_EMPR = 2", "OR fuera de paréntesis", false},
        {t + " AND A.COD_EMPR = 2", "no es una columna", false},
        {t + " AND COD_EMPR = 2", "«COD_EMPR» no es una columna", false},
        {QString(t).replace(":PSMCOD_EMPR", "2"), "se esperaba «:PSMCOD_EMPR» y llegó «2»", false},
        {"SELECT * FROM GN_USUAR", "se esperaba «DISTINCT»", false},
        {"", "la sentencia está vacía", false},
        {t + " AND " + QString(33, u'(') + "DIG_VERI = 1" + QString(33, u')'), "más de 32 niveles", false},
        {t + " AND " + QStringLiteral("NOT ").repeated(33) + "DIG_VERI = 1", "más de 32 niveles", false},
        {t + muchas, "más de 100 comparaciones", false},
        {t + " AND DIG_VERI BETWEEN 1", "se esperaba «AND»", false},
        {t + " AND DIG_VERI", "se esperaba una comparación", false},
        {t + " ORDER BY 1", "su orden no se admite: se esperaba una columna", false},
        {t + " ORDER BY pg_sleep(1)", "funciones no se admiten", false},
        {t + " ORDER BY A.COD_EMPR", "«A» no es una columna", false},
        {t + " ORDER BY COD_TERC LIMIT 1", "se esperaba el final de la sentencia y llegó «LIMIT»", false},
    };
    for (const auto& c : casos) {
        const QString r = Rechazo(TStatementSet::ThirdParties, c.Sql, c.Pg);
        // An accepted statement makes Rechazo return an empty string, which fails this check and
        // the next, so a case that slips through cannot pass unnoticed.
        EXPECT_TRUE(r.startsWith(kQuien + QStringLiteral(" no admite esta sentencia: "))) << r.toStdString();
        EXPECT_TRUE(r.contains(QString::fromUtf8(c.Razon))) << c.Razon << " | " << r.toStdString();
    }
    // Statements without conditions take none, and the grouping of the movements is required.
    EXPECT_TRUE(Rechazo(TStatementSet::WebService,
                        appserver::KnownStatements(TStatementSet::WebService)[0] + " AND COD_EMPR = 1")
                    .contains(u"se esperaba el final de la sentencia"));
    // section counts from 0 and includes both ends, so this keeps the first eleven lines, up to
    // the last condition, and drops the grouping. A line break added to or taken from the known
    // statement moves the cut, and the 10 must follow it.
    EXPECT_TRUE(Rechazo(TStatementSet::Movements, Movimientos().section(u'\n', 0, 10)).contains(u"«GROUP»"));
    // The lookup is accepted without its WHERE, as the first test shows, so the condition alone is
    // what is refused.
    EXPECT_TRUE(Rechazo(TStatementSet::Lookups, QStringLiteral("select * from gn_paise where cod_pais = 1"))
                    .contains(u"se esperaba el final"));
    // The text is nothing but blanks, yet the message must speak of the length and not of an empty
    // statement: the size limit is applied first.
    EXPECT_TRUE(Rechazo(TStatementSet::ThirdParties, QString(appserver::sql::kMaxStatementChars + 1, u' '))
                    .contains(u"se admiten hasta"));
}

// What the host's query-by-example dialog writes, for every operator and kind of field of the
// two previews, on either database: the server takes it (on PostgreSQL, a text with a
// backslash excepted: see above).
TEST(SentenciasConocidas, LoQueEscribeElDialogoDeConsultaSeAcepta) {
    using db::TFieldType;
    // Valor is written as a user would type it, with the decimal comma and day-first date set
    // below. The values are chosen to be awkward: a negative number, a quote to be doubled, the
    // LIKE wildcards % and _, and a letter outside ASCII.
    const struct {
        TStatementSet Set;
        const char* Campo;
        TFieldType Tipo;
        const char* Valor;
    } campos[] = {
        {TStatementSet::ThirdParties, "COD_TERC", TFieldType::ftFloat, "80000111"},
        {TStatementSet::ThirdParties, "DIG_VERI", TFieldType::ftSmallint, "-3"},
        {TStatementSet::ThirdParties, "NOM_TERC", TFieldType::ftFixedChar, "O'Hara 50% _x_ ñ"},
        {TStatementSet::Movements, "FEC_PROC", TFieldType::ftDateTime, "30/06/2017 10:00:00"},
        {TStatementSet::Movements, "VAL_TRAN", TFieldType::ftFloat, "1234,5"},
        {TStatementSet::Movements, "COD_CUEN", TFieldType::ftFixedChar, "5105%"},
    };
    // These settings are global to the process and must be in place before the conditions are
    // built: they are what makes "30/06/2017" a date and "1234,5" a number.
    rtl::FormatSettings().ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    rtl::FormatSettings().DecimalSeparator = u',';
    for (const char* dialecto : {"SQLITE", "PG"}) {
        // The result of Find is dereferenced at once, so both names in the list must be dialects
        // that it knows.
        const db::TSQLDialect& d = *db::TSQLDialect::Find(QString::fromLatin1(dialecto));
        const bool pg = QLatin1StringView(dialecto) == u"PG";
        for (const auto& c : campos)
            for (const QString& op : host::QbeOperators()) {
                // LIKE is tried on text fields alone; the numbers and dates skip it and go through
                // the other operators.
                if (op == u"LIKE" && c.Tipo != TFieldType::ftFixedChar) continue;
                const host::TQbeCondition q{QString::fromLatin1(c.Campo), c.Tipo, op, QString::fromUtf8(c.Valor)};
                const QString known = appserver::KnownStatements(c.Set).front();
                // Only the movements have a grouping. For the third parties g is -1, the whole
                // statement is the base and nothing is put back afterwards; for the movements the
                // conditions have to go in before the grouping, so it is taken off here and added
                // again behind them.
                const qsizetype g = known.indexOf(QStringLiteral("\n GROUP BY"));
                const QString base = g < 0 ? known : known.left(g);
                // The same condition is given twice so that the way the dialog joins two of them
                // is tested too, not just a single one.
                const QString sql = host::QbeStatement(base, {q, q}, d) + (g < 0 ? QString() : known.mid(g));
                const QString r = Rechazo(c.Set, sql, pg);
                EXPECT_EQ(r, QString()) << dialecto << " " << sql.toStdString();
            }
    }
    // Puts the global formats back for the tests that follow. A failed EXPECT does not leave the
    // function, so this line is still reached after one.
    rtl::ResetFormatSettings();
}
