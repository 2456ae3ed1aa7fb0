#pragma once
// Lexical checks of statements sent by clients, made before the database sees them.
#include <QString>
#include <QStringList>

namespace appserver {

/// The reason a client statement may not run as a read-only query, or empty when it may:
/// it must be one statement (a trailing ";" allowed), start with SELECT or WITH, name no
/// private table, and call only allowed functions (a name, quoted or not, before "(" that is
/// not a keyword, a type, or the column list of a WITH or AS name). Quoted texts and
/// comments are skipped.
QString ReadOnlyRefusal(const QString& sql);

/// Whether client statements may call the function (name upper-cased): the aggregates, text,
/// number, date and conversion functions reading statements use, on SQLite and PostgreSQL;
/// nothing that reads files, runs statements, sleeps, touches sessions or settings, or
/// hands out memory addresses.
bool IsAllowedFunction(const QString& name);

/// The refusal of a function call, as clients read it.
QString FunctionRefusal(const QString& name);

/// The statement with every run of blanks, tabs and line breaks folded into one blank and
/// the ends trimmed.
QString FoldBlanks(const QString& sql);

} // namespace appserver
