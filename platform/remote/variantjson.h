#pragma once
// The typed JSON encoding of variants used on the wire. Every variant is a JSON array whose
// first element names its kind, so nothing is lost: ["empty"], ["null"], ["i2",5], ["i4",5],
// ["date",42887.5], ["ustr","texto"], ["bstr","texto"], ["array",[...]] and so on
// (docs/protocol.md lists them all).
#include "rtl/variant.h"

#include <nlohmann/json.hpp>

namespace db {
class TParams;
}

namespace remote {

nlohmann::json EncodeVariant(const rtl::Variant& v);
/// Raises EProtocolError (Spanish message) on an unknown kind, a value of the wrong JSON type,
/// or arrays nested deeper than 64 levels.
rtl::Variant DecodeVariant(const nlohmann::json& j);

/// Parameters as [{"name":..,"type":<field type code>,"dir":<direction>,"value":<variant>}].
nlohmann::json EncodeParams(const db::TParams& params);
void DecodeParams(const nlohmann::json& j, db::TParams& params);

} // namespace remote
