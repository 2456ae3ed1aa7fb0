#pragma once
// The values of a SQLite statement's current row: as variants in their natural kinds, their
// size as the read limits count it, and written straight into a data packet.
#include "db/datapacket.h"
#include "rtl/variant.h"

#include <exception>
#include <vector>

struct sqlite3_stmt;

namespace appserver {

/// Column c of the current row in its natural kind: a 64-bit integer, a double, a text, a
/// byte string (varString) or null.
rtl::Variant SqliteValue(sqlite3_stmt* s, int c);
/// The bytes column c of the current row takes in the answer, about: what the read limits
/// count (sixteen, and two for each byte of the value as text).
qint64 SqliteValueBytes(sqlite3_stmt* s, int c);

/// Writes the rows of a statement into packet bytes as they are stepped, each value
/// converted to its field's kind as TPacketBuilder converts it: the packet is byte for byte
/// the one TPacketBuilder and WriteDataPacket give for the same rows. Every field has a
/// declared type (none ftUnknown).
class TSqlitePacket {
public:
    explicit TSqlitePacket(std::vector<db::DataPacketField> fields);
    /// Writes the current row of s; returns the bytes the read limits count for it.
    qint64 Row(sqlite3_stmt* s);
    /// The packet. A value that could not be converted fails it here, after the last row (as
    /// converting the rows once all were read did).
    QByteArray Finish();

private:
    void Integer(sqlite3_stmt* s, int c, int64_t v);
    void Real(sqlite3_stmt* s, int c, double d);
    void Text(sqlite3_stmt* s, int c, const char* p, int n);
    void Blob(sqlite3_stmt* s, int c, const char* p, int n);
    void Fallback(sqlite3_stmt* s, int c);

    db::TDataPacketWriter FOut;
    std::vector<db::TFieldType> FTypes;
    std::vector<int> FWidth;  // the longest text of each field, in UTF-16 units
    bool FMeasured = false;   // some text field has no declared width
    std::exception_ptr FFailure;
};

} // namespace appserver
