#pragma once
// The platform's Format: a text with %-specifiers filled from a list of values.
#include "settings.h"
#include "variant.h"

#include <QString>

namespace rtl {

/// Specifiers are "%" [index ":"] ["-"] [width] ["." precision] type, with index, width and
/// precision also given as "*" (taken from the arguments); "%%" is a percent sign. Types:
///   d  integer, at least precision digits          u  the same, unsigned
///   x  hexadecimal in capitals, at least precision digits
///   f  fixed, precision decimals (2)                n  the same with thousands separators
///   e  scientific, precision significant digits (15), a three-digit exponent
///   g  the general form, precision significant digits (15)
///   s  text (a null value is empty), at most precision characters
/// Width pads with blanks on the left, or on the right after "-". Numbers use the workstation's
/// decimal mark and thousands separator. A bad specifier or a value of the wrong kind raises
/// EConvertError "El formato '%s' no es válido o no es compatible con el argumento"; too few
/// values raise "No hay argumento para el formato '%s'".
QString Format(const QString& Fmt, const VariantArray& Args);
QString Format(const QString& Fmt, const VariantArray& Args, const TFormatSettings& Settings);

} // namespace rtl
