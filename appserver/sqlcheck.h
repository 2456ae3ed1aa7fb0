#pragma once
// Lexical checks of statements sent by clients, made before the database sees them.
#include <QString>
#include <QStringList>

namespace appserver {

/// The reason a client statement may not run as a read-only query, or empty when it may:
/// it must be one statement (a trailing ";" allowed), start with SELECT or WITH, and name no
/// private table. Quoted texts and comments are skipped.
QString ReadOnlyRefusal(const QString& sql);

/// The statement with every run of blanks, tabs and line breaks folded into one blank and
/// the ends trimmed.
QString FoldBlanks(const QString& sql);

} // namespace appserver
