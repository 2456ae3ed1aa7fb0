#pragma once
// GUIDs in braced upper-case text form.
#include <QString>

namespace rtl {

/// A new random GUID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (38 characters).
QString CreateGuidString();
/// True when the text has that form (hex digits of either case).
bool IsGuidString(const QString& S);

} // namespace rtl
