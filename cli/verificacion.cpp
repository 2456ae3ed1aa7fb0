/*
 * Asks the server to check the rows a run would send and prints its verdict. The input is checked
 * first, then the session connects, opens the preview and calls PreValidar; whatever throws on
 * that path ends as salNoInicio. The answer is an array of at least six elements, of which the
 * refusal count, the rows with their reasons and the voucher messages are read. These and the
 * method's own result decide the exit code.
 */
#include "cli/verificacion.h"

#include "cli/corridainterfaz.h"
#include "cli/sesioninterfaz.h"
#include "host/ugnproce.h"
#include "remote/errors.h"
#include "screen/DNmTupex.h"
#include "screen/UNmTupex.h"

namespace {

// Indexed directly by Opciones.Interfaz, so the order must follow its numbering and the caller
// must pass a value from 0 to 3.
const char* const kNombres[] = {"Clientes", "Proveedores", "Terceros", "Movimiento Contable"};

} // namespace

int VerificarInterfaz(const TOpcionesInterfaz& Opciones, TAvance& Avance, std::FILE* Errores) {
    // Ends the progress display before writing the message and hands the code back, so a caller
    // can fail with a single return.
    auto fallo = [&](const QString& Texto, int Codigo) {
        Avance.Terminar();
        std::fprintf(Errores, "varnek-interfaz: %s\n", Texto.toLocal8Bit().constData());
        return Codigo;
    };
    TSesionInterfaz sesion(Opciones);
    rtl::Variant salida;
    QString error;
    int32_t resultado = 0;
    int registros = 0;
    try {
        int32_t consecutivo = 0;
        // Consecutive and date are parsed before connecting, so a typing mistake is reported
        // without signing in. The parsed date is dropped here, as Consultar reads the text again.
        if (Opciones.Interfaz == 3) consecutivo = LeerConsecutivo(Opciones.Consecutivo);
        if (!Opciones.Fecha.trimmed().isEmpty()) LeerFecha(Opciones.Fecha);
        sesion.Conectar();
        SClientDataSet* vista = sesion.Consultar();
        DtmNmTupex->ValidarWebse();
        sesion.ExigirRegistros(vista);
        registros = vista->RecordCount();
        // Only element 2 of the run's input goes into the pre-check. The consecutive stays 0 for
        // interfaces 0 to 2.
        const rtl::Variant entrada = DtmNmTupex->EntradaCorrida(Opciones.Interfaz, QString(), consecutivo, gDtFecha);
        resultado = sesion.Llamar(QStringLiteral("PreValidar"),
                                  rtl::VarArrayOf({int32_t(sesion.Empresa), gStNombProg, Opciones.Interfaz, entrada[2],
                                                   gDtFecha, consecutivo}),
                                  salida, error);
    } catch (const remote::EUnknownMethod&) {
        return fallo(QStringLiteral("El servidor de aplicaciones no ofrece la verificación previa (--dry-run); "
                                    "no se envió nada"),
                     salNoInicio);
    } catch (const std::exception& e) {
        return fallo(MensajeDe(e), salNoInicio);
    }
    // Without its answer (a company or program the user may not run) the pre-check was not made.
    if (!salida.IsArray() || salida.Count() < 6)
        return fallo(error.isEmpty() ? QStringLiteral("El servidor no respondió la verificación previa") : error,
                     salNoInicio);

    Avance.Linea(QStringLiteral("Verificación previa de %1 de la empresa %2: %3 registros; no se envió nada.")
                     .arg(QLatin1String(kNombres[Opciones.Interfaz]))
                     .arg(sesion.Empresa)
                     .arg(registros));
    // Each row holds its number, an array of reasons and a key: {7, {"a", "b"}, "X1"} prints as
    // "Fila 7 (X1): a; b". A value that is not an array counts as no rows.
    const rtl::Variant& filas = salida[4];
    for (int i = 0; filas.IsArray() && i < filas.Count(); ++i) {
        const rtl::Variant& f = filas[i];
        QStringList motivos;
        for (int j = 0; f[1].IsArray() && j < f[1].Count(); ++j) motivos << f[1][j].AsString();
        const QString clave = f[2].AsString().trimmed();
        Avance.Linea(QStringLiteral("Fila %1%2: %3")
                         .arg(f[0].AsInteger())
                         .arg(clave.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(clave))
                         .arg(motivos.join(QStringLiteral("; "))));
    }
    const rtl::Variant& comprobante = salida[5];
    for (int i = 0; comprobante.IsArray() && i < comprobante.Count(); ++i)
        Avance.Linea(QStringLiteral("Comprobante: %1").arg(comprobante[i].AsString()));
    const int rechazos = salida[3].AsInteger();
    const int noEnviadas = filas.IsArray() ? filas.Count() : 0;
    Avance.Linea(rechazos == 0   ? QStringLiteral("Siesa no rechazaría ninguna línea.")
                 : rechazos == 1 ? QStringLiteral("Siesa rechazaría 1 línea del documento de errores.")
                                 : QStringLiteral("Siesa rechazaría %1 líneas del documento de errores.").arg(rechazos));
    // Process errors outrank refusals: with both present the code is salErrores, after the
    // refusals have been printed. The server's text is preferred to the bare count.
    if (resultado != 0 || !error.isEmpty())
        return fallo(error.isEmpty() ? QStringLiteral("La corrida terminaría con %1 errores de proceso").arg(resultado)
                                     : error,
                     salErrores);
    // Either count is enough: 0 refused lines with 2 listed rows still gives salRechazos.
    return rechazos > 0 || noEnviadas > 0 ? salRechazos : salExito;
}
