/*
 * Turns a NIT, given as number or text, into its check digit; the text form parses its digits and
 * defers to the numeric one.
 */
#include "appserver/interface/digitoverificacion.h"

namespace interfaz {

namespace {
constexpr int kPesos[15] = {3, 7, 13, 17, 19, 23, 29, 37, 41, 43, 47, 53, 59, 67, 71};
constexpr int64_t kMaximo = 999999999999999;  // 15 digits
}  // namespace

int DigitoVerificacion(int64_t Nit) {
    // The upper bound also keeps i inside the 15 weights of kPesos.
    if (Nit <= 0 || Nit > kMaximo) return -1;
    int suma = 0;
    for (int i = 0; Nit > 0; ++i, Nit /= 10)
        suma += int(Nit % 10) * kPesos[i];
    const int r = suma % 11;
    // For 12, 2*3 + 1*7 = 13 leaves r = 2, so the digit is 9.
    return r < 2 ? r : 11 - r;
}

int DigitoVerificacion(const QString& Nit) {
    const QString t = Nit.trimmed();
    if (t.isEmpty() || t.size() > 15) return -1;
    int64_t n = 0;
    for (QChar c : t) {
        if (c < u'0' || c > u'9') return -1;
        n = n * 10 + (c.unicode() - u'0');
    }
    return DigitoVerificacion(n);
}

}  // namespace interfaz
