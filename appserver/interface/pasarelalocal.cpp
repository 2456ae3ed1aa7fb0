/*
 * Checks third parties and vouchers and hands what passes to the books behind FLibro. Both sending
 * methods gather the faults they find in a TRechazos instead of stopping at the first, and only
 * then decide what to post. Third parties are judged one by one, so a batch can be posted in part;
 * a voucher goes in whole or not at all.
 */
#include "appserver/interface/pasarelalocal.h"
#include "appserver/interface/digitoverificacion.h"

#include <cmath>

namespace interfaz {

namespace {

QString TipoDe(TClaseTercero c) {
    switch (c) {
    case TClaseTercero::Cliente: return kTipoCliente;
    case TClaseTercero::Proveedor: return kTipoProveedor;
    default: return kTipoTercero;
    }
}

// Collects the faults of one batch with the line's record type.
struct TRechazos {
    std::vector<TRechazo> Lista;
    void Agregar(int linea, const QString& tipo, const QString& valor, const QString& detalle) {
        Lista.push_back(
            {linea, tipo, QStringLiteral("00"), QStringLiteral("01"), QStringLiteral("Error"), valor, detalle});
    }
};

// Turns cents back into text with two decimals, keeping the sign: -1050 gives -10.50.
QString Importe(long long centavos) { return QString::number(double(centavos) / 100.0, 'f', 2); }

}  // namespace

TResultadoEnvio TPasarelaLocal::EnviarTerceros(int16_t Empresa, TClaseTercero Clase,
                                               const std::vector<TTercero>& Terceros, const TAvance& Avance) {
    TResultadoEnvio r;
    TRechazos rech;
    const QString tipo = TipoDe(Clase);
    std::vector<const TTercero*> aceptados;
    for (size_t i = 0; i < Terceros.size(); ++i) {
        const TTercero& t = Terceros[i];
        const int linea = int(i) + 1;
        // A record is accepted when the list has not grown since this point. One record can add
        // several faults, so the number of rejections is not the number of refused records.
        const size_t antes = rech.Lista.size();
        // A negative result means the NIT itself is unusable; the check digit is then not
        // compared, so a bad NIT does not bring a second fault for its digit.
        const int dv = DigitoVerificacion(t.Nit);
        if (dv < 0)
            rech.Agregar(linea, tipo, QString::number(t.Nit),
                         QStringLiteral("El NIT %1 no es un número positivo de hasta 15 dígitos").arg(t.Nit));
        else if (dv != t.DigVeri)
            rech.Agregar(
                linea, tipo, QString::number(t.DigVeri),
                QStringLiteral("El dígito de verificación %1 no corresponde al NIT %2").arg(t.DigVeri).arg(t.Nit));
        // Said as the clerk knows the data, not by its column.
        const auto obligatorio = [&](const QString& v, const QString& dato) {
            if (QStringView(v).trimmed().isEmpty())
                rech.Agregar(linea, tipo, QString(),
                             QStringLiteral("%1 es obligatorio para el tercero %2").arg(dato, QString::number(t.Nit)));
        };
        obligatorio(t.TipTerc, QStringLiteral("El tipo de tercero"));
        obligatorio(t.Nombre, QStringLiteral("El nombre"));
        obligatorio(t.Apellido, QStringLiteral("El apellido"));
        obligatorio(t.Telefono, QStringLiteral("El teléfono"));
        if (rech.Lista.size() == antes) aceptados.push_back(&t);
        if (Avance) Avance(linea);
    }
    if (!aceptados.empty()) FLibro.RegistrarTerceros(Empresa, Clase, aceptados);
    r.Rechazos = std::move(rech.Lista);
    r.Enviados = int(Terceros.size());
    r.Aceptados = int(aceptados.size());
    return r;
}

TResultadoEnvio TPasarelaLocal::EnviarComprobante(int16_t Empresa, const TComprobante& c, const TAvance& Avance,
                                                  const TReclamo& Reclamar) {
    TResultadoEnvio r;
    TRechazos rech;
    const QString consecutivo = QString::number(c.Consecutivo);
    const auto yaRegistrado = [&] {
        rech.Agregar(1, kTipoDocumento, consecutivo, FLibro.ComprobanteExistente(consecutivo));
    };
    if (c.Consecutivo <= 0)
        rech.Agregar(1, kTipoDocumento, consecutivo,
                     QStringLiteral("El consecutivo del comprobante debe ser mayor que cero"));
    else if (FLibro.ComprobanteExiste(Empresa, c.Consecutivo)) yaRegistrado();
    // Totals in cents, so that the balance is exact.
    long long debitos = 0, creditos = 0;
    TRechazos lin;
    const QSet<QString> cuentas = FLibro.Cuentas(Empresa);
    for (size_t i = 0; i < c.Lineas.size(); ++i) {
        const TMovimiento& m = c.Lineas[i];
        const int linea = int(i) + 2;
        if (!cuentas.contains(m.CodCuen))
            lin.Agregar(linea, kTipoMovimiento, m.CodCuen,
                        QStringLiteral("La cuenta %1 no existe en el plan de cuentas").arg(m.CodCuen));
        // Rounding matters because 0.29 * 100 comes out just under 29 in a double and truncation
        // would give 28. A value of 0.004 rounds to 0 cents and is refused.
        const long long centavos = std::llround(m.ValTran * 100.0);
        if (centavos <= 0)
            lin.Agregar(linea, kTipoMovimiento, QString::number(m.ValTran, 'f', 2),
                        QStringLiteral("El valor del movimiento de la cuenta %1 debe ser mayor "
                                       "que cero")
                            .arg(m.CodCuen));
        if (m.NatTran == u"D") debitos += centavos;
        else if (m.NatTran == u"C") creditos += centavos;
        else
            lin.Agregar(linea, kTipoMovimiento, m.NatTran,
                        QStringLiteral("La naturaleza del movimiento de la cuenta %1 debe ser "
                                       "D o C")
                            .arg(m.CodCuen));
        if (Avance) Avance(int(i) + 1);
    }
    if (debitos != creditos)
        rech.Agregar(1, kTipoDocumento, Importe(debitos - creditos),
                     QStringLiteral("El comprobante %1 no está balanceado: débitos %2, créditos %3")
                         .arg(consecutivo, Importe(debitos), Importe(creditos)));
    r.Rechazos = std::move(rech.Lista);
    r.Rechazos.insert(r.Rechazos.end(), lin.Lista.begin(), lin.Lista.end());
    r.Enviados = int(c.Lineas.size()) + 1;
    // A voucher without movements is not posted and gets no rejection for it, so the caller has to
    // look at ComprobanteRegistrado, not at an empty Rechazos.
    if (r.Rechazos.empty() && !c.Lineas.empty()) {
        if (FLibro.RegistrarComprobante(Empresa, c, double(debitos) / 100.0, double(creditos) / 100.0, Reclamar)) {
            r.ComprobanteRegistrado = true;
            // Counts movements without the document line: three movements give Enviados 4 and
            // Aceptados 3.
            r.Aceptados = int(c.Lineas.size());
        } else {
            // Another run posted the same consecutive while this one was checking.
            yaRegistrado();
            // This branch starts from an empty list, so it now holds just the rejection added
            // above.
            r.Rechazos = std::move(rech.Lista);
        }
    }
    return r;
}

}  // namespace interfaz
