#pragma once
// Value texts of the data packet shared by its reader and writer (internal to db).
#include "rtl/datetime.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace db::packet {

/// Windows code page 1252: a byte to its character, and a character to its byte (-1 if none).
char16_t Cp1252ToUnicode(uint8_t b);
int UnicodeToCp1252(char16_t c);

/// Floats with a period: MaxDigits significant digits without trailing zeros, exponent form
/// ("1E20", "1.5E-7") outside the fixed range. Singles take 8 digits.
void AppendFloat(QByteArray& Out, double Value, int MaxDigits);
void AppendSingle(QByteArray& Out, float Value);

/// "YYYYMMDD", "HH:MM:SSmmm" (seconds x 1000 + milliseconds in the last five digits), and
/// the date-time shape: the date alone at midnight, else date "T" time.
void AppendDate(QByteArray& Out, rtl::TDateTime Value);
void AppendTime(QByteArray& Out, rtl::TDateTime Value);
void AppendDateTime(QByteArray& Out, rtl::TDateTime Value);

/// Parsers over raw bytes; false when the text does not have the shape or the value is out
/// of range. Leading and trailing blanks are allowed.
bool ParseInt64(const char* p, const char* e, int64_t& Value);
bool ParseUInt64(const char* p, const char* e, uint64_t& Value);
bool ParseDouble(const char* p, const char* e, double& Value);
bool ParseDate(const char* p, const char* e, rtl::TDateTime& Value);
bool ParseTime(const char* p, const char* e, rtl::TDateTime& Value);
bool ParseDateTime(const char* p, const char* e, rtl::TDateTime& Value);

}  // namespace db::packet
