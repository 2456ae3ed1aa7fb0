#pragma once
// The server's tables: created when missing, on SQLite and PostgreSQL alike.
namespace appserver {

class TDatabase;

/// Creates every missing table and index; existing ones are left as they are.
void CreateSchema(TDatabase& db);
/// True when the tables are there (the users table stands for them).
bool SchemaExists(TDatabase& db);

} // namespace appserver
