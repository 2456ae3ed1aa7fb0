#pragma once
#include <QString>

// The server's tables: created when missing, on SQLite and PostgreSQL alike.
namespace appserver {

class TDatabase;

/// Creates every missing table and index; existing ones are left as they are.
void CreateSchema(TDatabase& db);
/// A name of the tables (table or column, any case) as the schema spells it; the name itself
/// when the schema has no such name. PostgreSQL answers unquoted names in lower case.
QString SchemaSpelling(const QString& name);
/// The type a column of that name (any case) is declared with in the schema ("SMALLINT",
/// "CHAR(40)", ...), or empty when no table has it.
QString SchemaColumnType(const QString& name);
/// True when the tables are there (the users table stands for them).
bool SchemaExists(TDatabase& db);

} // namespace appserver
