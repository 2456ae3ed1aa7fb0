#pragma once
// Conversions between text and values by the platform's rules and the workstation settings.
#include "datetime.h"
#include "settings.h"

#include <QString>
#include <cstdint>

namespace rtl {

/// Decimal; leading spaces and a sign allowed; hexadecimal with '$', 'x' or "0x" (up to the
/// type's width, read as a two's-complement pattern). Nothing may follow the digits.
/// Failures raise EConvertError "'%s' no es un valor entero válido".
int32_t StrToInt(const QString& S);
int64_t StrToInt64(const QString& S);
bool TryStrToInt(const QString& S, int32_t& Value);
bool TryStrToInt64(const QString& S, int64_t& Value);
int32_t StrToIntDef(const QString& S, int32_t Default);
int64_t StrToInt64Def(const QString& S, int64_t Default);

/// Text with the workstation's decimal mark (blanks around, a sign, an exponent allowed; no
/// thousands separators); EConvertError "'%s' no es un valor de punto flotante válido".
long double StrToFloat(const QString& S);
long double StrToFloat(const QString& S, const TFormatSettings& Settings);
bool TryStrToFloat(const QString& S, long double& Value);
bool TryStrToFloat(const QString& S, long double& Value, const TFormatSettings& Settings);
long double StrToFloatDef(const QString& S, long double Default);

/// The general form: 15 significant digits, exponent form for very large or small magnitudes,
/// the workstation's decimal mark.
QString FloatToStr(long double Value);
QString FloatToStr(long double Value, const TFormatSettings& Settings);
QString IntToStr(int64_t Value);

/// By the short date format (order of day, month and year from it; a date of two numbers is in
/// the current year; two-digit years in the century window), optionally followed by a time.
/// EConvertError "'%s' no es una fecha válida" / "... no es una fecha y hora válida" /
/// "... no es una hora válida".
TDateTime StrToDate(const QString& S);
TDateTime StrToDate(const QString& S, const TFormatSettings& Settings);
TDateTime StrToDateTime(const QString& S);
TDateTime StrToDateTime(const QString& S, const TFormatSettings& Settings);
TDateTime StrToTime(const QString& S);
TDateTime StrToTime(const QString& S, const TFormatSettings& Settings);
bool TryStrToDate(const QString& S, TDateTime& Value);
bool TryStrToDate(const QString& S, TDateTime& Value, const TFormatSettings& Settings);
bool TryStrToDateTime(const QString& S, TDateTime& Value);
bool TryStrToDateTime(const QString& S, TDateTime& Value, const TFormatSettings& Settings);
bool TryStrToTime(const QString& S, TDateTime& Value);
bool TryStrToTime(const QString& S, TDateTime& Value, const TFormatSettings& Settings);

/// Short date format ("ddddd"), long time format ("tt"), and date plus long time when the
/// time is not midnight ("c").
QString DateToStr(TDateTime Value);
QString TimeToStr(TDateTime Value);
QString DateTimeToStr(TDateTime Value);

} // namespace rtl
