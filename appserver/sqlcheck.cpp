#include "appserver/sqlcheck.h"

#include <QSet>

namespace appserver {

bool IsAllowedFunction(const QString& name) {
    // The names are in upper case because Words delivers them so and the lookup is case-sensitive.
    // A name added here becomes usable in client statements.
    static const QSet<QString> allowed = {
        // aggregates and window functions
        "COUNT", "SUM", "MIN", "MAX", "AVG", "TOTAL", "GROUP_CONCAT", "STRING_AGG", "ROW_NUMBER", "RANK",
        "DENSE_RANK", "LAG", "LEAD", "FIRST_VALUE", "LAST_VALUE", "NTILE",
        // texts
        "UPPER", "LOWER", "TRIM", "LTRIM", "RTRIM", "BTRIM", "SUBSTR", "SUBSTRING", "LENGTH", "CHAR_LENGTH",
        "REPLACE", "INSTR", "POSITION", "STRPOS", "CONCAT", "CONCAT_WS", "LEFT", "RIGHT", "CHAR", "CHR", "ASCII",
        "UNICODE", "LIKE", "GLOB", "INITCAP", "REVERSE", "SPLIT_PART",
        // nulls and choices
        "COALESCE", "IFNULL", "NULLIF", "IIF", "GREATEST", "LEAST",
        // numbers
        "ABS", "ROUND", "CEIL", "CEILING", "FLOOR", "TRUNC", "MOD", "SIGN", "POWER", "SQRT",
        // dates
        "DATE", "TIME", "DATETIME", "JULIANDAY", "STRFTIME", "UNIXEPOCH", "DATE_PART", "DATE_TRUNC", "EXTRACT",
        "TO_CHAR", "TO_DATE", "TO_NUMBER", "TO_TIMESTAMP", "MAKE_DATE", "AGE",
        // conversions
        "CAST", "TYPEOF",
    };
    return allowed.contains(name);
}

QString FunctionRefusal(const QString& name) {
    return QStringLiteral("La consulta usa la función %1, que no se admite").arg(name);
}

// Trims the ends and turns each run of white space, line breaks included, into one blank. This
// also happens inside quotes: 'a  b' becomes 'a b'.
QString FoldBlanks(const QString& sql) { return sql.simplified(); }

} // namespace appserver
