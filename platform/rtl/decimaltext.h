#pragma once
// Exact decimals as text: the value of a BCD field kept digit for digit. The form is a sign
// when negative, the whole part without leading zeros ("0" when none), and, when the value
// has a scale, a period and that many decimals ("-64635.00"); zero is never negative.
#include <QString>
#include <QStringView>

namespace rtl {

/// Reads Text (blanks around, a sign, Mark as the decimal mark, an exponent) into the exact
/// form; false when it is not a number. The decimals written are kept, trailing zeros too.
bool TryParseDecimal(QStringView Text, QChar Mark, QString& Digits);
/// The shortest decimal that reads back as Value (no exponent); false for NaN and infinities.
bool TryDecimalFromDouble(double Value, QString& Digits);
/// The value in the exact form as a double (the nearest one).
double DecimalToDouble(const QString& Digits);
/// -1, 0, 1 as the values compare (scales may differ).
int CompareDecimals(const QString& A, const QString& B);
/// The exact form with at least Scale decimals (zeros added; more are kept as they are).
QString DecimalWithScale(const QString& Digits, int Scale);

}  // namespace rtl
