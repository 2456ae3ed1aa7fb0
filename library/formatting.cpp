// Text formatting of amounts and dates, fixed-width fields, month names, value tests and the
// intersection of two ranges.
#include "library/UGnLibre.h"
#include "library/decimal.h"

#include "rtl/convert.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/text.h"

#include <string>

using rtl::Variant;

namespace {

// Both month tables are indexed with the month number minus one, so NombreMes checks the range
// before reading them.
const char* const kMesLargo[12] = {"ENERO", "FEBRERO", "MARZO",     "ABRIL",   "MAYO",      "JUNIO",
                                   "JULIO", "AGOSTO",  "SEPTIEMBRE", "OCTUBRE", "NOVIEMBRE", "DICIEMBRE"};
const char* const kMesCorto[12] = {"ENE", "FEB", "MAR", "ABR", "MAY", "JUN",
                                   "JUL", "AGO", "SEP", "OCT", "NOV", "DIC"};

// The digits of |x| rounded to k decimals (an exact half away from zero), with at least k + 1
// digits so that the whole part is never empty.
std::string DigitosRedondeados(const gnlibre::LecturaDecimal& d, int k) {
    std::string s;
    // The digits read as 0.d1d2... times ten to Exponente: 12.345 has five digits and Exponente 2,
    // so with k = 2 the cut falls after 4 digits and the 5 behind it turns 1234 into 1235.
    const long long n = (long long)d.Exponente + k;  // digits before the cut
    // A negative n means the first digit lies beyond the one that decides rounding, so the result
    // is zero.
    if (d.EsCero() || n < 0) {
        s = "0";
    } else if (n >= d.Cantidad) {
        s.reserve(size_t(n));
        for (int i = 0; i < d.Cantidad; ++i) s.push_back(char('0' + d.Digito[i]));
        s.append(size_t(n - d.Cantidad), '0');
    } else {
        for (int i = 0; i < n; ++i) s.push_back(char('0' + d.Digito[i]));
        if (d.Digito[n] >= 5) {  // carry the rounding up through the digits
            int i = int(n) - 1;
            // Nines turn to zero until a digit can take the carry; if none can, a new leading 1 is
            // needed: 9.99 to one decimal goes 99, 00, 100. With n = 0 the same insert turns 0.06
            // into 1, one tenth.
            for (; i >= 0 && s[size_t(i)] == '9'; --i) s[size_t(i)] = '0';
            if (i >= 0) ++s[size_t(i)];
            else s.insert(s.begin(), '1');
        }
        if (s.empty()) s = "0";
    }
    // Left padding keeps the decimal places right: 0.05 with k = 2 gives 5, padded to 005.
    if (s.size() < size_t(k) + 1) s.insert(0, size_t(k) + 1 - s.size(), '0');
    return s;
}

} // namespace

long double TDtmGnLibre::FormatearFloat(const QString& pStFormato, long double pExNumero) {
    // The format's own rounding decides the result, since the formatted text is parsed back; that
    // text must be readable by StrToFloat.
    return rtl::StrToFloat(rtl::FormatFloat(pStFormato, pExNumero));
}

QString TDtmGnLibre::FormatFloatDef(const QString& Format, const Variant& Value, long double Default) {
    return rtl::FormatFloat(Format, EsNumero(Value) ? Value.AsExtended() : Default);
}

QString TDtmGnLibre::FormatearFecha(rtl::TDateTime pTDFecha, const QString& pStFormato) {
    // The whole pattern is lower-cased, including any literal text in it.
    return rtl::FormatDateTime(rtl::LowerCase(pStFormato), pTDFecha);
}

QString TDtmGnLibre::FStFormatearFlotante(long double PExValFlot) {
    QString s = rtl::FloatToStr(PExValFlot);
    qsizetype i = s.indexOf(u',');
    if (i >= 0) s[i] = u'.';
    return s;
}

QString TDtmGnLibre::FormatearNumero(long double pExNumero, const QString& pStSeparador,
                                     int16_t pSmDecimales) {
    const int k = pSmDecimales < 0 ? 0 : pSmDecimales;  // a negative count writes no decimals
    const gnlibre::LecturaDecimal d = gnlibre::LeerDecimal(pExNumero);
    if (!d.Finito) return rtl::FloatToStr(pExNumero);
    const std::string s = DigitosRedondeados(d, k);
    // The text has no decimal point yet; the last k digits are the decimals. 1234.5 with k = 2
    // arrives as 123450 and splits into 1234 and 50.
    const size_t entero = s.size() - size_t(k);
    // A negative amount carries a minus sign unless it rounds to zero.
    const bool signo = d.Negativo && s.find_first_not_of('0') != std::string::npos;
    QString r;
    r.reserve(qsizetype(s.size()) + pStSeparador.size() + 1);
    if (signo) r.append(u'-');
    r.append(QLatin1String(s.data(), qsizetype(entero)));
    r.append(pStSeparador);
    r.append(CorregirLongitud(int16_t(k), QString::fromLatin1(s.data() + entero, k), u'D', u'0', u'D'));
    return r;
}

QString TDtmGnLibre::CorregirLongitud(int16_t pSmLongitud, const QString& pStCadena,
                                      QChar pChTruncamiento, QChar pChRelleno,
                                      QChar pChJustificacion) {
    const qsizetype l = pStCadena.size(), n = pSmLongitud < 0 ? 0 : pSmLongitud;
    if (l == pSmLongitud) return pStCadena;
    if (l > pSmLongitud) {
        if (pChTruncamiento == u'D') return pStCadena.left(n);
        if (pChTruncamiento == u'I') return pStCadena.right(n);
        return QString();
    }
    if (pChJustificacion == u'D') return QString(n - l, pChRelleno) + pStCadena;
    if (pChJustificacion == u'I') return pStCadena + QString(n - l, pChRelleno);
    return QString();
}

QString TDtmGnLibre::NombreMes(int16_t pSmMes, QChar pChTipo) {
    if (pSmMes < 1 || pSmMes > 12) return QString();
    // C selects the full name; any other character gives the three-letter one.
    return QString::fromLatin1(pChTipo == u'C' ? kMesLargo[pSmMes - 1] : kMesCorto[pSmMes - 1]);
}

bool TDtmGnLibre::EsNumero(const Variant& pVrNumero) {
    try {
        (void)pVrNumero.AsFloat();
        return true;
    } catch (...) {
        return false;
    }
}

bool TDtmGnLibre::EsFecha(const Variant& pVrFecha) {
    try {
        (void)pVrFecha.AsDateTime();
        // Only variant conversion errors mean "not a date"; other exceptions reach the caller,
        // unlike in EsNumero.
        return true;
    } catch (const rtl::EVariantError&) {
        return false;
    }
}

TArrayVar TDtmGnLibre::IntersecRangNum(const Variant& pVrRango1Izq, const Variant& pVrRango1Der,
                                       const Variant& pVrRango2Izq, const Variant& pVrRango2Der) {
    const Variant& inf = Variant::Compare(pVrRango1Izq, pVrRango2Izq) > 0 ? pVrRango1Izq : pVrRango2Izq;
    const Variant& sup = Variant::Compare(pVrRango1Der, pVrRango2Der) < 0 ? pVrRango1Der : pVrRango2Der;
    // Ranges that touch at one point still intersect. 1 to 5 and 3 to 8 give 3 to 5; 1 to 2 and 4
    // to 6 give two nulls.
    if (Variant::Compare(inf, sup) <= 0) return {inf, sup};
    return {Variant::Null(), Variant::Null()};
}
