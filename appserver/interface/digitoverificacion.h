#pragma once
// The check digit of a Colombian tax identification number (NIT): the digits, weighted from
// the right by 3, 7, 13, 17, 19, 23, 29, 37, 41, 43, 47, 53, 59, 67 and 71, are summed; the
// remainder r of the sum by 11 is the digit when it is 0 or 1, otherwise 11 - r.
#include <QString>
#include <cstdint>

namespace interfaz {

/// The check digit of a positive NIT of at most 15 digits; -1 when the number has no digit
/// (zero, negative or too long).
int DigitoVerificacion(int64_t Nit);
/// The same for the digits of a text (blanks around allowed); -1 when it is not all digits.
int DigitoVerificacion(const QString& Nit);

}  // namespace interfaz
