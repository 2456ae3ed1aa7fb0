#pragma once
// Conversions between text and values by the platform's rules and the workstation settings.
#include "datetime.h"

#include <QString>
#include <cstdint>

namespace rtl {

/// Decimal, leading/trailing blanks and a sign allowed, hexadecimal with '$' or "0x".
/// Failures raise EConvertError "'%s' no es un valor entero válido".
int32_t StrToInt(const QString& S);
int64_t StrToInt64(const QString& S);
bool TryStrToInt(const QString& S, int32_t& Value);
bool TryStrToInt64(const QString& S, int64_t& Value);
int32_t StrToIntDef(const QString& S, int32_t Default);

/// Text with the workstation's decimal mark; EConvertError "'%s' no es un valor de punto
/// flotante válido".
long double StrToFloat(const QString& S);
bool TryStrToFloat(const QString& S, long double& Value);

/// The general form: 15 significant digits, exponent form for very large or small magnitudes,
/// the workstation's decimal mark.
QString FloatToStr(long double Value);
QString IntToStr(int64_t Value);

/// By the short date format (order of day, month and year from it; two-digit years in a
/// century window). EConvertError "'%s' no es una fecha válida" / "... no es una fecha y hora
/// válida" / "... no es una hora válida".
TDateTime StrToDate(const QString& S);
TDateTime StrToDateTime(const QString& S);
TDateTime StrToTime(const QString& S);
bool TryStrToDate(const QString& S, TDateTime& Value);
bool TryStrToDateTime(const QString& S, TDateTime& Value);

/// Short date format ("ddddd"), and date plus long time when the time is not midnight ("c").
QString DateToStr(TDateTime Value);
QString TimeToStr(TDateTime Value);
QString DateTimeToStr(TDateTime Value);

} // namespace rtl
