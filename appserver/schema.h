#pragma once
#include <QString>

// The server's tables: created when missing, on SQLite and PostgreSQL alike.
namespace appserver {

class TDatabase;

/// Creates every missing table and index, then applies the numbered upgrades the database
/// has not had yet, recording each in SV_VERSI (one transaction, under the database's write
/// lock); rtl::EDatabaseError when the database's schema is newer than this program's.
void CreateSchema(TDatabase& db);
/// The schema version this program makes, and the one the database records.
int SchemaVersion();
int DatabaseSchemaVersion(TDatabase& db);
/// A name of the tables (table or column, any case) as the schema spells it; the name itself
/// when the schema has no such name. PostgreSQL answers unquoted names in lower case.
QString SchemaSpelling(const QString& name);
/// The type a column of that name (any case) is declared with in the schema ("SMALLINT",
/// "CHAR(40)", ...), or empty when no table has it.
QString SchemaColumnType(const QString& name);
/// True when the tables are there (the users table stands for them).
bool SchemaExists(TDatabase& db);

} // namespace appserver
