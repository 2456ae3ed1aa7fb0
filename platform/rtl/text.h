#pragma once
// Text helpers by the platform's rules.
#include <QString>

namespace rtl {

/// Remove blanks and control characters (code points up to U+0020 only) at either end.
QString Trim(const QString& S);
QString TrimLeft(const QString& S);
QString TrimRight(const QString& S);

/// ASCII letters only (a-z / A-Z); other characters unchanged.
QString UpperCase(const QString& S);
QString LowerCase(const QString& S);
/// Full Unicode case mapping.
QString AnsiUpperCase(const QString& S);
QString AnsiLowerCase(const QString& S);

/// Replace every occurrence of From (matched without regard to case) by To.
QString StringReplaceAllIgnoreCase(const QString& S, const QString& From, const QString& To);

/// Comparison without regard to ASCII case; CompareText returns <0, 0 or >0.
bool SameText(const QString& A, const QString& B);
int CompareText(const QString& A, const QString& B);

} // namespace rtl
