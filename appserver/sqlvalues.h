#pragma once
// Values between variants and the database: binding, and the columns of a query's answer
// turned into a data packet's fields and typed values.
#include "db/datapacket.h"
#include "rtl/variant.h"

#include <QString>
#include <QVariant>

namespace appserver {

/// A variant as Qt SQL binds it: dates as ISO text ("2017-06-30", or with the time
/// "2017-06-30T10:00:00.000"), as stored by every writer of the database.
QVariant ToSqlValue(const rtl::Variant& v);
/// ISO date or date-time text to a date-time value; false when it does not read.
bool ParseIsoDateTime(const QString& text, rtl::TDateTime& out);
/// The same for ASCII text (other text may hold digits of other scripts: the QString form
/// reads it).
bool ParseIsoDateTime(const char* p, qsizetype n, rtl::TDateTime& out);
QString IsoDateText(rtl::TDateTime v);

/// A column's declared type ("SMALLINT", "CHAR(40)", "DOUBLE PRECISION") to a field; type
/// ftUnknown when the declaration says nothing (an expression).
db::DataPacketField FieldFromDeclaredType(const QString& name, const QString& declared);

/// A whole number for a field of that type (SMALLINT, INTEGER, or wider): one the field cannot
/// hold raises a range error rather than arriving as another number.
int64_t FitInteger(int64_t v, db::TFieldType t);
bool FitsInteger(int64_t v, db::TFieldType t);
/// Text fields declared without a width take the widest value seen (at least 1).
void SizeTextFields(std::vector<db::DataPacketField>& Fields, const std::vector<db::TFieldType>& Types,
                    const std::vector<int>& Widths);
/// A value read in its natural kind converted to the kind of a field of type t, as a packet's
/// rows hold it (null when it has no form there, a date that does not read for one).
rtl::Variant ConvertToField(const rtl::Variant& v, db::TFieldType t);

/// Builds a packet from values read in their natural kinds (64-bit integers, doubles, texts,
/// byte strings, nulls): fields of unknown type take the kind of their values, text widths
/// are measured, and every value is converted to its field's kind.
class TPacketBuilder {
public:
    explicit TPacketBuilder(std::vector<db::DataPacketField> fields);
    std::vector<rtl::Variant>& NewRow();
    db::DataPacket Finish();

private:
    db::DataPacket FPacket;
};

} // namespace appserver
