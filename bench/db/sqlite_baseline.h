#pragma once
// The raw baseline of reading rows from SQLite: the sqlite3 library alone preparing a
// statement, binding its :NAME parameters and stepping every row, each column read in its
// stored form (integers and reals as numbers, texts as UTF-8).
#include <cstdint>
#include <initializer_list>
#include <sqlite3.h>
#include <string>

namespace benchratio {

/// A :NAME parameter: an integer, or a text when Text is set.
struct TSqliteBind {
    const char* Name;
    int64_t Int = 0;
    const char* Text = nullptr;
};

/// Opens the file read-only (nullptr when it does not open).
inline sqlite3* OpenSqliteReadOnly(const std::string& File) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(File.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

/// Runs the statement and reads every value; returns the rows read (-1 on an error).
inline int64_t StepAll(sqlite3* Db, const char* Sql, std::initializer_list<TSqliteBind> Binds) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(Db, Sql, -1, &s, nullptr) != SQLITE_OK) return -1;
    for (const TSqliteBind& b : Binds) {
        const int i = sqlite3_bind_parameter_index(s, b.Name);
        if (b.Text) sqlite3_bind_text(s, i, b.Text, -1, SQLITE_STATIC);
        else sqlite3_bind_int64(s, i, b.Int);
    }
    int64_t rows = 0, sum = 0;
    const int n = sqlite3_column_count(s);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < n; ++c) switch (sqlite3_column_type(s, c)) {
            case SQLITE_INTEGER: sum += sqlite3_column_int64(s, c); break;
            case SQLITE_FLOAT: sum += int64_t(sqlite3_column_double(s, c)); break;
            case SQLITE_NULL: break;
            default: sum += sqlite3_column_bytes(s, c) + *sqlite3_column_text(s, c);
            }
    }
    sqlite3_finalize(s);
    volatile int64_t keep = sum;
    (void)keep;
    return rc == SQLITE_DONE ? rows : -1;
}

}  // namespace benchratio
