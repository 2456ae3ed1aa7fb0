// Time services: the elapsed-time text, additions to a time of day, the process-wide
// stopwatches and the server date text.
#include "library/UGnLibre.h"
#include "library/spans.h"

#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/inifile.h"

#include <atomic>
#include <cstdio>

using rtl::TDateTime;

namespace {

// The stopwatch table: one start instant per stopwatch number 1..255 (every number an
// 8-bit value can carry except 0), zero at load. Shared by every caller in the process.
std::atomic<double> gCronometros[256];

void ValidarCronometro(uint8_t n) {
    if (n == 0)
        throw rtl::ERangeError(
            QStringLiteral("Número de cronómetro fuera de rango: 0 (permitido de 1 a 255)"));
}

// Floor division, so that a negative amount borrows from the next unit.
inline int Div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

} // namespace

QString TDtmGnLibre::TimeEllapsed(TDateTime pDtHorInic, TDateTime pDtHorFina) {
    const int64_t t = gnlibre::MilisegundosEntre(pDtHorInic, pDtHorFina);
    const int64_t d = t / gnlibre::kMsDia;
    const int64_t h = (t - d * gnlibre::kMsDia) / 3600000;
    const int64_t m = (t - d * gnlibre::kMsDia - h * 3600000) / 60000;
    const int64_t s = (t - d * gnlibre::kMsDia - h * 3600000 - m * 60000) / 1000;
    char buf[96];
    int n = std::snprintf(buf, sizeof buf, "%lldD:%lldH:%lldM:%lldS.", (long long)d,
                          (long long)h, (long long)m, (long long)s);
    return QString::fromLatin1(buf, n);
}

TDateTime TDtmGnLibre::SumaATiempo(int16_t pSmCantidad, QChar pChUnidad, TDateTime pTDTiempo) {
    uint16_t wh, wm, ws, wl;
    rtl::DecodeTime(pTDTiempo, wh, wm, ws, wl);
    int h = wh, m = wm, s = ws, l = wl;
    switch (pChUnidad.toUpper().unicode()) {
    case 'H': h += pSmCantidad; break;
    case 'M': m += pSmCantidad; break;
    case 'S': s += pSmCantidad; break;
    case 'L': l += pSmCantidad; break;
    default: break;
    }
    // Carry upwards (and borrow, for a negative amount) from milliseconds to hours; hours do
    // not carry into days.
    s += Div(l, 1000), l -= Div(l, 1000) * 1000;
    m += Div(s, 60), s -= Div(s, 60) * 60;
    h += Div(m, 60), m -= Div(m, 60) * 60;
    // An hour outside 0..23 reaches the encoder as an invalid value: its own error is raised.
    return rtl::EncodeTime(h >= 0 ? uint16_t(h) : uint16_t(24), uint16_t(m), uint16_t(s),
                           uint16_t(l));
}

TDateTime TDtmGnLibre::Cronometro(uint8_t pByCronometro, QChar pChAccion) {
    if (pChAccion == u'I') {
        ValidarCronometro(pByCronometro);
        TDateTime ahora = rtl::Now();
        gCronometros[pByCronometro].store(ahora.Value, std::memory_order_relaxed);
        return ahora;
    }
    if (pChAccion == u'R') {
        ValidarCronometro(pByCronometro);
        return TDateTime(rtl::Now().Value -
                         gCronometros[pByCronometro].load(std::memory_order_relaxed));
    }
    throw rtl::Exception(QStringLiteral("Accion inválida para la función Cronometro"));
}

void TDtmGnLibre::IniciarCronometro(uint8_t pByCronometro) { Cronometro(pByCronometro, u'I'); }

TDateTime TDtmGnLibre::GetTiempoCronometro(uint8_t pByCronometro) {
    return Cronometro(pByCronometro, u'R');
}

QString TDtmGnLibre::FechaServidor(TDateTime pDTFecha) {
    const QString formato = rtl::TIniFile(QStringLiteral("C:\\Varnek\\Version\\Textos.ini"))
                                .ReadString(QStringLiteral("FormatoFechaServidor"),
                                            QStringLiteral("Formato"), QString());
    if (formato.isEmpty())
        throw rtl::Exception(QStringLiteral("No se ha configurado un formato para fecha de servidor"));
    return rtl::FormatDateTime(formato, pDTFecha);
}
