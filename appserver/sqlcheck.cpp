/*
 * Decides from its text alone whether a statement is accepted: one SELECT or WITH, balanced
 * parentheses, no private table, and no function outside a fixed list. Words cuts the text into
 * upper-case words, and ReadOnlyRefusal walks them while tracking the parenthesis depth. A
 * function is recognised as a word standing before "(", so the keywords and types that may also
 * stand there are listed apart. A refusal is a message; an empty text means accepted.
 */
#include "appserver/sqlcheck.h"

#include "appserver/database.h"

#include <QSet>

namespace appserver {

namespace {

// The statement's words outside quotes and comments, upper-cased; ';' kept as its own word.
QStringList Words(const QString& sql, bool& unterminated) {
    // "select 'a;b', x.y from t" gives SELECT, ', X, Y, FROM, T.
    QStringList words;
    QString word;
    unterminated = false;
    auto flush = [&] {
        if (!word.isEmpty()) words << word.toUpper();
        word.clear();
    };
    for (qsizetype i = 0, n = sql.size(); i < n; ++i) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
            flush();
            // "[" is closed by "]", the other quotes by themselves.
            const QChar close = c == u'[' ? QChar(u']') : c;
            qsizetype j = i + 1;
            QString quoted;
            for (; j < n; ++j) {
                if (sql[j] == close) {
                    // A doubled quote stands for one quote inside the text, so 'it''s' is a single
                    // literal. Brackets are read without this rule.
                    if (close != u']' && j + 1 < n && sql[j + 1] == close) { quoted += close; ++j; continue; }
                    break;
                }
                quoted += sql[j];
            }
            if (j >= n) unterminated = true;
            // A literal leaves only a ' behind, so a semicolon or table name inside it does not
            // count. A quoted identifier keeps its content and goes through the same checks as a
            // plain name.
            if (c != u'\'') words << quoted.toUpper();  // a quoted identifier is still a name
            else words << QStringLiteral("'");
            // Leaves i on the closing quote, which the loop's ++i then passes.
            i = j;
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            // A comment ends the current word, so the words on both sides of it stay apart.
            flush();
            while (i < n && sql[i] != u'\n') ++i;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            flush();
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            if (end < 0) { unterminated = true; break; }
            i = end + 1;
        } else if (c.isLetterOrNumber() || c == u'_' || c == u'$') {
            word += c;
        } else {
            flush();
            // Other characters only separate words. A table written with its schema, s.t, thus
            // gives the table as a word of its own.
            if (c == u';' || c == u'(' || c == u')') words << QString(c);
        }
    }
    flush();
    return words;
}

// Words that may stand before "(" without calling a function.
const QSet<QString>& NotFunctions() {
    // Words here pass before "(" without the function check, so a function that needs checking
    // must not be added. "(" itself is listed for nested parentheses.
    static const QSet<QString> words = {
        "SELECT", "FROM", "WHERE", "AND", "OR", "NOT", "IN", "EXISTS", "VALUES", "AS", "JOIN", "ON", "USING",
        "OVER", "FILTER", "WITHIN", "ANY", "ALL", "SOME", "ROW", "ARRAY", "CASE", "WHEN", "THEN", "ELSE", "BY",
        "IS", "LIKE", "ILIKE", "BETWEEN", "UNION", "INTERSECT", "EXCEPT", "LATERAL", "HAVING", "LIMIT", "OFFSET",
        "WITH", "RECURSIVE", "DISTINCT", "INTERVAL", "ESCAPE", "GLOB", "END", "(",
        // types, as in CAST(x AS VARCHAR(10))
        "CHAR", "VARCHAR", "CHARACTER", "VARYING", "NCHAR", "NVARCHAR", "NUMERIC", "DECIMAL", "FLOAT", "TIMESTAMP",
        "TIME", "BIT",
    };
    return words;
}

} // namespace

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

QString ReadOnlyRefusal(const QString& sql) {
    bool unterminated = false;
    QStringList words = Words(sql, unterminated);
    if (unterminated) return QStringLiteral("La sentencia tiene un texto o comentario sin cerrar");
    while (!words.isEmpty() && words.last() == u";") words.removeLast();
    if (words.isEmpty()) return QStringLiteral("La sentencia está vacía");
    // Semicolons at the end are already removed, so "SELECT 1;" passes and "SELECT 1; SELECT 2" is
    // refused.
    if (words.contains(QStringLiteral(";")))
        return QStringLiteral("Solo se admite una sentencia; esta contiene varias");
    // Leading parentheses are skipped, so "(SELECT 1) UNION (SELECT 2)" is seen to start with
    // SELECT.
    qsizetype first = 0;
    while (first < words.size() && words[first] == u"(") ++first;
    if (first == words.size() || (words[first] != u"SELECT" && words[first] != u"WITH"))
        return QStringLiteral("Solo se admiten consultas SELECT; la sentencia empieza con %1")
            .arg(first < words.size() ? words[first] : words.first());
    // The names of a WITH clause come before its main SELECT, outside parentheses.
    bool withNames = words[first] == u"WITH";
    int depth = 0;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& w = words[i];
        if (w == u"(") ++depth;
        else if (w == u")" && --depth < 0) return QStringLiteral("La sentencia tiene un paréntesis de más");
        else if (w == u"SELECT" && depth == 0) withNames = false;
        // Each word is tested wherever it stands, so a column or alias with the name of a private
        // table is refused too.
        if (TDatabase::IsPrivateTable(w))
            return QStringLiteral("La consulta no puede leer la tabla %1").arg(w);
        // Only a name directly before "(" can be a call; literals, a closing parenthesis and the
        // listed keywords are passed over.
        if (i + 1 == words.size() || words[i + 1] != u"(" || w == u"'" || w == u")" || NotFunctions().contains(w))
            continue;
        // In "FROM x AS t(a, b)", T follows AS and names columns instead of calling a function.
        if (i > 0 && words[i - 1] == u"AS") continue;  // the column list of an alias
        // The column list of a WITH name: name (...) AS [NOT] [MATERIALIZED] (...).
        qsizetype j = i + 1;
        // Moves j to the ")" that matches the "(" after the word. Without one, j reaches the end
        // and the test below fails.
        for (int level = 0; j < words.size(); ++j) {
            if (words[j] == u"(") ++level;
            else if (words[j] == u")" && --level == 0) break;
        }
        // In "WITH t(a) AS (SELECT 1) SELECT a FROM t", T is word 1, j stops at 4, word 5 is AS
        // and word 6 is "(", so T is accepted as a name. Once the main SELECT has been met, the
        // same form is checked as a function.
        if (withNames && depth == 0 && j + 1 < words.size() && words[j + 1] == u"AS") {
            qsizetype k = j + 2;
            if (k < words.size() && words[k] == u"NOT") ++k;
            if (k < words.size() && words[k] == u"MATERIALIZED") ++k;
            if (k < words.size() && words[k] == u"(") continue;
        }
        if (!IsAllowedFunction(w)) return FunctionRefusal(w);
    }
    // "SELECT (1" ends at depth 1. An excess ")" was already refused in the loop, even if a later
    // "(" would even out the count.
    if (depth > 0) return QStringLiteral("La sentencia tiene un paréntesis sin cerrar");
    return {};
}

// Trims the ends and turns each run of white space, line breaks included, into one blank. This
// also happens inside quotes: 'a  b' becomes 'a b'.
QString FoldBlanks(const QString& sql) { return sql.simplified(); }

} // namespace appserver
