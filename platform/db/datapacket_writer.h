#pragma once
// Pieces of the packet writer for writers that produce the rows themselves (internal to db).
// All of the UTF-8 form.
#include "db/datapacket.h"

namespace db::packet {

/// Everything before the first row: the declaration, the metadata of Fields and Params.
QByteArray PacketHead(const std::vector<DataPacketField>& Fields, const DataPacketParams& Params);
/// Everything after the last row.
inline constexpr char kPacketTail[] = "</ROWDATA></DATAPACKET>";
/// The names the fields have in ROW, escaped, made distinct as the writer makes them.
std::vector<QByteArray> RowNames(const std::vector<DataPacketField>& Fields);
/// Appends the value of field F as a row's attribute holds it (escaped, without quotes).
void AppendValue(QByteArray& Out, const DataPacketField& F, const rtl::Variant& V);

}  // namespace db::packet
