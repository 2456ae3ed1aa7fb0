// Client statements from the fuzzer, alone or after and around a known statement: checking
// one must accept it or refuse it, never crash or hang, and what it accepts is always a known
// statement, at most with conditions that compare its own columns with values and an ordering
// by its columns.
#include "appserver/knownstatements.h"
#include "appserver/sqlgrammar.h"

#include <QSet>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using appserver::TStatementSet;
namespace sql = appserver::sql;

// A property that does not hold: said, then the fuzzer's crash.
#define Check(ok)                                                                                                      \
    do {                                                                                                               \
        if (!(ok)) {                                                                                                   \
            std::fprintf(stderr, "no se cumple: %s\n", #ok);                                                           \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

// Every token of the conditions is a word of the grammar, a column of the statement, a value
// or a symbol of a comparison: nothing that calls, selects or ends the statement.
void CheckConditions(const QString& conditions, const QStringList& columns, bool postgres) {
    static const QSet<QString> words = {"AND",  "OR",    "NOT",  "LIKE", "IS",        "NULL", "IN",  "BETWEEN",
                                        "TRUE", "FALSE", "DATE", "TIME", "TIMESTAMP", "ASC",  "DESC"};
    static const QSet<QString> symbols = {"(", ")", ",", "=", "<>", "<", ">", "<=", ">=", "-"};
    const std::vector<sql::TToken> tokens = sql::Tokenize(conditions, postgres);
    for (const sql::TToken& t : tokens) {
        switch (t.Kind) {
        case sql::TTokenKind::Name:
            Check(words.contains(t.Text.toString()) || columns.contains(t.Text.toString()));
            break;
        case sql::TTokenKind::Symbol: Check(symbols.contains(t.Text.toString())); break;
        default: break;
        }
    }
    Check(tokens.front().Is(QLatin1StringView("(")) && tokens[tokens.size() - 2].Is(QLatin1StringView(")")));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t selector = data[0];
    const auto set = TStatementSet(selector % 5);
    const bool postgres = selector & 0x80;
    const QString rest = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QStringList known = appserver::KnownStatements(set);
    const QString& base = known[(selector >> 3) % known.size()];
    // Raw text, the text after a known statement, or inside it before its grouping.
    QString text;
    switch ((selector >> 5) % 3) {
    case 0: text = rest; break;
    case 1: text = base + rest; break;
    default: {
        const qsizetype g = base.indexOf(QStringLiteral("\n GROUP BY"));
        text = g < 0 ? base + rest : base.left(g) + rest + base.mid(g);
    }
    }
    appserver::TAcceptedStatement a;
    try {
        a = appserver::AcceptStatement(set, QStringLiteral("fuzz"), text, postgres);
    } catch (const appserver::EStatementRefused&) {
        return 0;
    }
    // Without its ordering and its conditions, what runs is one of the known statements.
    QString bare = a.Sql;
    if (!a.Order.isEmpty()) {
        const QString order = QStringLiteral("\n ") + a.Order;
        Check(bare.endsWith(order));
        bare.chop(order.size());
        CheckConditions(QStringLiteral("(") + a.Order.mid(9) + QStringLiteral(")"), appserver::ConditionColumns(set),
                        postgres);
    }
    if (!a.Conditions.isEmpty()) {
        const QString glued = QStringLiteral("\n   AND ") + a.Conditions;
        const qsizetype at = bare.indexOf(glued);
        Check(at > 0);
        bare.remove(at, glued.size());
        CheckConditions(a.Conditions, appserver::ConditionColumns(set), postgres);
    }
    Check(known.contains(bare));
    for (const QString& c : a.ConditionColumns)
        Check(appserver::ConditionColumns(set).contains(c));
    // What runs reads as itself.
    Check(appserver::AcceptStatement(set, QStringLiteral("fuzz"), a.Sql, postgres).Sql == a.Sql);
    return 0;
}
