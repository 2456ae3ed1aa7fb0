#pragma once
// Formatting with the platform's pattern languages for date-time values and numbers.
#include "datetime.h"
#include "settings.h"

#include <QString>

namespace rtl {

/// Date-time patterns: d dd ddd dddd ddddd dddddd, m mm mmm mmmm (minutes after h/hh),
/// yy yyyy, h hh n nn s ss z zzz, t tt c, am/pm a/p ampm, / and : as separators, literals in
/// single or double quotes. An empty pattern means "c".
QString FormatDateTime(const QString& Format, TDateTime Value);
QString FormatDateTime(const QString& Format, TDateTime Value, const TFormatSettings& Settings);

/// Number patterns: 0 # . , E+ E- e+ e-, quoted literals, up to three sections
/// (positive;negative;zero). An exact half of the last shown digit rounds away from zero.
QString FormatFloat(const QString& Format, long double Value);
QString FormatFloat(const QString& Format, long double Value, const TFormatSettings& Settings);

/// The general form: 15 significant digits, exponent form for very large or small values.
QString FloatToStrF15(long double Value, const TFormatSettings& Settings);
/// The same with Precision (1 to 18) significant digits.
QString FloatToStrGeneral(long double Value, int Precision, const TFormatSettings& Settings);

} // namespace rtl
