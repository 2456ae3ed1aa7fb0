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

/// The length of the well-formed UTF-8 sequence at p (lead byte 0x80 or above), 0 when it
/// is not one: no overlong forms, no surrogates, nothing beyond U+10FFFF.
int Utf8SequenceLength(const uint8_t* p, const uint8_t* e);
/// Offset of the first byte of [p, e) that is not part of well-formed UTF-8 (e - p if none).
qsizetype FirstInvalidUtf8(const char* p, const char* e);

/// Floats with a period: 16 significant digits (8 for a single) without trailing zeros, or
/// one more where those would not read back as the same value; exponent form ("1E20",
/// "1.5E-7") outside the fixed range.
void AppendFloat(QByteArray& Out, double Value);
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
bool ParseSingle(const char* p, const char* e, float& Value);
bool ParseDate(const char* p, const char* e, rtl::TDateTime& Value);
bool ParseTime(const char* p, const char* e, rtl::TDateTime& Value);
bool ParseDateTime(const char* p, const char* e, rtl::TDateTime& Value);

}  // namespace db::packet
