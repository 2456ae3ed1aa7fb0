#include "appserver/sqlcheck.h"

#include "appserver/database.h"

#include <QSet>

namespace appserver {

namespace {

// The statement's words outside quotes and comments, upper-cased; ';' kept as its own word.
QStringList Words(const QString& sql, bool& unterminated) {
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
            const QChar close = c == u'[' ? QChar(u']') : c;
            qsizetype j = i + 1;
            QString quoted;
            for (; j < n; ++j) {
                if (sql[j] == close) {
                    if (close != u']' && j + 1 < n && sql[j + 1] == close) { quoted += close; ++j; continue; }
                    break;
                }
                quoted += sql[j];
            }
            if (j >= n) unterminated = true;
            if (c != u'\'') words << quoted.toUpper();  // a quoted identifier is still a name
            else words << QStringLiteral("'");
            i = j;
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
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
            if (c == u';') words << QStringLiteral(";");
        }
    }
    flush();
    return words;
}

} // namespace

QString ReadOnlyRefusal(const QString& sql) {
    bool unterminated = false;
    QStringList words = Words(sql, unterminated);
    if (unterminated) return QStringLiteral("La sentencia tiene un texto o comentario sin cerrar");
    while (!words.isEmpty() && words.last() == u";") words.removeLast();
    if (words.isEmpty()) return QStringLiteral("La sentencia está vacía");
    if (words.contains(QStringLiteral(";")))
        return QStringLiteral("Solo se admite una sentencia; esta contiene varias");
    if (words.first() != u"SELECT" && words.first() != u"WITH")
        return QStringLiteral("Solo se admiten consultas SELECT; la sentencia empieza con %1").arg(words.first());
    // Functions that run statements of their own (and so reach any table), read files or
    // hold and stop sessions of the database.
    static const QSet<QString> refused = {
        QStringLiteral("QUERY_TO_XML"), QStringLiteral("QUERY_TO_XMLSCHEMA"), QStringLiteral("QUERY_TO_XML_AND_XMLSCHEMA"),
        QStringLiteral("CURSOR_TO_XML"), QStringLiteral("CURSOR_TO_XMLSCHEMA"), QStringLiteral("TABLE_TO_XML"),
        QStringLiteral("TABLE_TO_XMLSCHEMA"), QStringLiteral("TABLE_TO_XML_AND_XMLSCHEMA"), QStringLiteral("SCHEMA_TO_XML"),
        QStringLiteral("SCHEMA_TO_XMLSCHEMA"), QStringLiteral("SCHEMA_TO_XML_AND_XMLSCHEMA"), QStringLiteral("DATABASE_TO_XML"),
        QStringLiteral("DATABASE_TO_XMLSCHEMA"), QStringLiteral("DATABASE_TO_XML_AND_XMLSCHEMA"), QStringLiteral("DBLINK"),
        QStringLiteral("SET_CONFIG"), QStringLiteral("PG_READ_FILE"), QStringLiteral("PG_READ_BINARY_FILE"),
        QStringLiteral("PG_LS_DIR"), QStringLiteral("LO_IMPORT"), QStringLiteral("LO_EXPORT"), QStringLiteral("PG_SLEEP"),
        QStringLiteral("PG_SLEEP_FOR"), QStringLiteral("PG_SLEEP_UNTIL"), QStringLiteral("PG_TERMINATE_BACKEND"),
        QStringLiteral("PG_CANCEL_BACKEND"), QStringLiteral("LOAD_EXTENSION"),
    };
    for (const QString& w : words) {
        if (TDatabase::IsPrivateTable(w))
            return QStringLiteral("La consulta no puede leer la tabla %1").arg(w);
        if (refused.contains(w)) return QStringLiteral("La consulta usa la función %1, que no se admite").arg(w);
    }
    return {};
}

QString FoldBlanks(const QString& sql) { return sql.simplified(); }

} // namespace appserver
