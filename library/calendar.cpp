// Calendar arithmetic: parts and boundaries of a date, additions with end-of-month clamping,
// and day counts in real days or in the commercial calendar (30-day months, 360-day years).
#include "library/UGnLibre.h"
#include "library/spans.h"

#include "rtl/exceptions.h"

#include <cmath>

using rtl::TDateTime;

namespace {

const QString kUnidadInvalida = QStringLiteral("Unidad de Tiempo inválida para la función SumaAFecha");

// Encodes with the platform's encoder; parts outside its range reach it as invalid values so
// that its own conversion error is raised.
TDateTime Codificar(int y, int m, int d) {
    auto parte = [](int v) { return v >= 1 && v <= 9999 ? uint16_t(v) : uint16_t(0); };
    return rtl::EncodeDate(parte(y), parte(m), parte(d));
}

// EncodeDateC on plain integers, so that year and month sums never wrap around.
TDateTime CodificarC(int y, int m, int d) {
    if (m > 0) {  // s = +1: move forward a year for every 12 months past December
        int k = (m - 1) / 12;
        y += k;
        m -= 12 * k;
    } else {  // s = -1: month 0 is December of the previous year
        int k = (12 - m) / 12;
        y -= k;
        m += 12 * k;
    }
    if (m == 2 && d >= 29 && d <= 31) d = y >= 1 && y <= 9999 && rtl::IsLeapYear(uint16_t(y)) ? 29 : 28;
    else if ((m == 4 || m == 6 || m == 9 || m == 11) && d == 31) d = 30;
    return Codificar(y, m, d);
}

struct Partes {
    uint16_t y, m, d;
};

Partes Decodificar(TDateTime f) {
    Partes p;
    rtl::DecodeDate(f, p.y, p.m, p.d);
    return p;
}

TDateTime Sumar(int16_t cantidad, QChar unidad, TDateTime base) {
    switch (unidad.toUpper().unicode()) {
    case 'A':
    case 'Y': {
        Partes p = Decodificar(base);
        return CodificarC(p.y + cantidad, p.m, p.d);
    }
    case 'M': {
        Partes p = Decodificar(base);
        return CodificarC(p.y, p.m + cantidad, p.d);
    }
    case 'D': return TDateTime(base.Value + cantidad);
    case 'S': return TDateTime(base.Value + 7.0 * cantidad);
    default: throw rtl::Exception(kUnidadInvalida);
    }
}

// Number of days whose day of the month is 31 from date a to date b, both included.
int Contar31(Partes a, Partes b) {
    if (a.y == 0 || b.y == 0) return 0;  // outside the encoder's years
    int n = 0;
    int y = a.y, m = a.m;
    while (y < b.y || (y == b.y && m <= b.m)) {
        if (rtl::DaysInAMonth(uint16_t(y), uint16_t(m)) == 31 && !(y == b.y && m == b.m && b.d < 31))
            ++n;  // the first month always holds its 31st: its start day is at most 31
        if (++m > 12) m = 1, ++y;
    }
    return n;
}

int16_t Cuenta16(long long n) {
    if (n < INT16_MIN || n > INT16_MAX)
        throw rtl::ERangeError(
            QStringLiteral("Conteo de días fuera de rango: %1 (permitido de -32768 a 32767)").arg(n));
    return int16_t(n);
}

// The February anniversary condition: both dates in February, the start on the last day of
// its February at midnight, the end on the day before the last day of its February.
bool AniversarioFebrero(TDateTime ini, TDateTime fin, Partes a, Partes b) {
    return a.m == 2 && b.m == 2 && ini.Value == std::trunc(ini.Value) &&
           fin.Value == std::trunc(fin.Value) && a.d == rtl::DaysInAMonth(a.y, 2) &&
           b.d + 1 == rtl::DaysInAMonth(b.y, 2);
}

int Comercial(Partes a, Partes b) {
    return (int(b.y) - a.y) * 360 + (int(b.m) - a.m) * 30 + (int(b.d) - a.d);
}

QChar Tipo(const QString& s) { return s.isEmpty() ? QChar() : s.front(); }

} // namespace

bool TDtmGnLibre::EsBisiesto(uint16_t Year) { return rtl::IsLeapYear(Year); }

uint16_t TDtmGnLibre::Year(TDateTime pTDFecha) { return Decodificar(pTDFecha).y; }
uint16_t TDtmGnLibre::Month(TDateTime pTDFecha) { return Decodificar(pTDFecha).m; }
uint16_t TDtmGnLibre::Day(TDateTime pTDFecha) { return Decodificar(pTDFecha).d; }

TDateTime TDtmGnLibre::EneroPrimero(TDateTime pDTFecha) {
    return Codificar(Decodificar(pDTFecha).y, 1, 1);
}

TDateTime TDtmGnLibre::DiciembreUltimo(TDateTime pDTFecha) {
    return Codificar(Decodificar(pDTFecha).y, 12, 31);
}

TDateTime TDtmGnLibre::PrimerDiaDelMes(TDateTime pDTFecha) {
    Partes p = Decodificar(pDTFecha);
    return Codificar(p.y, p.m, 1);
}

TDateTime TDtmGnLibre::UltimoDiaDelMes(TDateTime pDTFecha) {
    return TDateTime(PrimerDiaDelMes(SumaAFecha(1, u'm', pDTFecha, false)).Value - 1);
}

TDateTime TDtmGnLibre::EncodeDateC(int16_t pSmAno, int16_t pSmMes, int16_t pSmDia) {
    return CodificarC(pSmAno, pSmMes, pSmDia);
}

TDateTime TDtmGnLibre::SumaAFecha(int16_t pSmCantidad, QChar pChUnidad, TDateTime pTDFecha,
                                  bool pBoAjusteUnDia) {
    return Sumar(pSmCantidad, pChUnidad, TDateTime(pTDFecha.Value + (pBoAjusteUnDia ? 1 : 0)));
}

TDateTime TDtmGnLibre::SumaAFechaComerc(int16_t pSmCantidad, QChar pChUnidad,
                                        TDateTime pTDFecha, bool pBoAjusteUnDia,
                                        QChar pChTipoCalen) {
    TDateTime base(pTDFecha.Value + (pBoAjusteUnDia ? 1 : 0));
    if (pChTipoCalen != u'C' || pChUnidad.toUpper() != u'D')
        return Sumar(pSmCantidad, pChUnidad, base);
    // Every 31st between the base and base + amount adds one day more.
    TDateTime fin(base.Value + pSmCantidad);
    int n = pSmCantidad < 0 ? 0 : Contar31(Decodificar(base), Decodificar(fin));
    return TDateTime(fin.Value + n);
}

void TDtmGnLibre::ValidarLimFecCalCom(uint16_t& pWoYear, uint16_t& pWoMonth, uint16_t& pWoDay) {
    uint16_t ultimo = pWoMonth != 2 ? 31 : rtl::IsLeapYear(pWoYear) ? 29 : 28;
    if (pWoDay == ultimo) pWoDay = 30;
}

void TDtmGnLibre::ValidarLimFecCalComInic(uint16_t&, uint16_t&, uint16_t& pWoDay) {
    if (pWoDay == 31) pWoDay = 30;
}

int16_t TDtmGnLibre::DiasEntre(TDateTime pDTFechaIni, TDateTime pDTFechaFin,
                               const QString& pStTipoDeCalentario) {
    QChar k = Tipo(pStTipoDeCalentario);
    if (k == u'A') {
        long long ms = gnlibre::MilisegundosEntre(pDTFechaIni, pDTFechaFin);
        return Cuenta16((ms < 0 ? -ms : ms) / gnlibre::kMsDia + 1);
    }
    if (k != u'C') return 0;
    Partes a = Decodificar(pDTFechaIni), b = Decodificar(pDTFechaFin);
    if (AniversarioFebrero(pDTFechaIni, pDTFechaFin, a, b)) {
        ++b.d;
        ValidarLimFecCalCom(a.y, a.m, a.d);
        ValidarLimFecCalCom(b.y, b.m, b.d);
        return Cuenta16(Comercial(a, b));
    }
    if (a.m != 2) ValidarLimFecCalCom(a.y, a.m, a.d);
    ValidarLimFecCalCom(b.y, b.m, b.d);
    return Cuenta16(Comercial(a, b) + 1);
}

int16_t TDtmGnLibre::DiasEntreConsol(TDateTime pDTFechaIni, TDateTime pDTFechaFin,
                                     const QString& pStTipoDeCalentario) {
    QChar k = Tipo(pStTipoDeCalentario);
    if (k == u'A') {
        long long ms = gnlibre::MilisegundosEntre(pDTFechaIni, pDTFechaFin);
        return Cuenta16((ms + gnlibre::kMsDia) / gnlibre::kMsDia);  // truncates towards zero
    }
    if (k != u'C') return 0;
    Partes a = Decodificar(pDTFechaIni), b = Decodificar(pDTFechaFin);
    bool aniversario = AniversarioFebrero(pDTFechaIni, pDTFechaFin, a, b);
    if (aniversario) ++b.d;
    ValidarLimFecCalComInic(a.y, a.m, a.d);
    ValidarLimFecCalCom(b.y, b.m, b.d);
    return Cuenta16(Comercial(a, b) + (aniversario ? 0 : 1));
}
