#pragma once
// What the reader's connection lets a statement call, and how a statement is logged.
#include <QString>
#include <QStringList>

namespace appserver {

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
