/*
 * Asks the application server for its record of sends and prints it as a text table with aligned
 * columns. The dates and the row limit are checked before the session signs in, so a bad option
 * costs no connection. The reply carries the total in its first element and the rows in its
 * second; each row becomes one line of cells, with its error text kept aside for a line beneath
 * it. A failure caught up to the reply ends with one message on Errores and salNoInicio.
 */
#include "cli/historial.h"

#include "cli/corridainterfaz.h"
#include "cli/sesioninterfaz.h"
#include "host/ugnproce.h"
#include "remote/errors.h"
#include "rtl/convert.h"
#include "rtl/format.h"

#include <QStringList>

namespace {

// The element i of a row; nothing when the row is shorter.
rtl::Variant Elemento(const rtl::Variant& Fila, int I) {
    // A short row gives an empty Variant, which the formatters below turn into an empty cell or
    // "-" instead of indexing past its end.
    return Fila.IsArray() && I < Fila.Count() ? Fila[I] : rtl::Variant();
}

// In these formats nn is the minutes, which leaves mm to the month. An empty or null date, such as
// the end of a send still going, gives an empty cell.
QString Fecha(const rtl::Variant& V, const char* Formato) {
    return V.IsEmptyOrNull() ? QString() : rtl::FormatDateTime(QLatin1String(Formato), V.AsDateTime());
}

// A text of the record as it may be shown on a terminal: control characters (escape
// sequences among them) dropped, line breaks and tabs as blanks.
QString Limpio(const rtl::Variant& V) {
    if (V.IsEmptyOrNull()) return QString();
    const QString t = V.AsString();
    QString r;
    r.reserve(t.size());
    for (const QChar c : t) {
        if (c == u'\n' || c == u'\r' || c == u'\t') r += u' ';
        else if (c.category() != QChar::Other_Control) r += c;
    }
    return r.trimmed();
}

// A count: "-" while the send has none (still going, or left by a crash).
QString Cuenta(const rtl::Variant& V) { return V.IsEmptyOrNull() ? QStringLiteral("-") : V.AsString(); }

}  // namespace

int ListarHistorial(const TOpcionesInterfaz& Opciones, std::FILE* Salida, std::FILE* Errores) {
    // Writes the reason and yields the exit code, so each failing path below is a single return.
    auto fallo = [&](const QString& Texto) {
        std::fprintf(Errores, "varnek-interfaz: %s\n", Texto.toLocal8Bit().constData());
        return int(salNoInicio);
    };
    TSesionInterfaz sesion(Opciones);
    rtl::Variant salida;
    QString error;
    int32_t resultado = 0;
    try {
        // A missing end travels as Null, which leaves that side of the interval open. LeerFecha
        // throws ENoInicio on an unreadable date, caught below with the rest.
        const rtl::Variant desde = Opciones.Desde.trimmed().isEmpty() ? rtl::Variant::Null() : rtl::Variant(LeerFecha(Opciones.Desde));
        const rtl::Variant hasta = Opciones.Hasta.trimmed().isEmpty() ? rtl::Variant::Null() : rtl::Variant(LeerFecha(Opciones.Hasta));
        // Compared only when both ends are given; equal dates pass and ask for a single day.
        if (!desde.IsNull() && !hasta.IsNull() && desde.AsDateTime() > hasta.AsDateTime())
            throw ENoInicio(QStringLiteral("--desde %1 es posterior a --hasta %2: el intervalo va de la fecha menor a "
                                           "la mayor")
                                .arg(Opciones.Desde.trimmed(), Opciones.Hasta.trimmed()));
        int32_t maximo = 20;
        if (!Opciones.Maximo.trimmed().isEmpty()) {
            bool ok = false;
            // The flag tells a text that is no number from a real zero. Both are refused, as is
            // 1001, while 1 and 1000 pass.
            maximo = Opciones.Maximo.trimmed().toInt(&ok);
            if (!ok || maximo < 1 || maximo > 1000)
                throw ENoInicio(QStringLiteral("--maximo debe ser un número de 1 a 1000: %1").arg(Opciones.Maximo));
        }
        // Must come before the call: it signs in and sets sesion.Empresa and gStNombProg, which go
        // into the request.
        sesion.Conectar();
        resultado = sesion.Llamar(QStringLiteral("Historial"),
                                  rtl::VarArrayOf({int32_t(sesion.Empresa), gStNombProg, desde, hasta, maximo}), salida,
                                  error);
    } catch (const remote::EUnknownMethod&) {
        // Handlers are tried in order, so this one has to stay ahead of the general one to give
        // its own message.
        return fallo(QStringLiteral("El servidor de aplicaciones no ofrece el registro de envíos (--historial)"));
    } catch (const std::exception& e) {
        return fallo(MensajeDe(e));
    }
    // Both elements are read below, so a shorter reply counts as a failure even when the result is
    // 0. The server's own text wins over the generic one.
    if (resultado != 0 || !salida.IsArray() || salida.Count() < 2)
        return fallo(error.isEmpty() ? QStringLiteral("El servidor no respondió el registro de envíos") : error);

    const rtl::Variant& filas = salida[1];
    const int n = filas.IsArray() ? filas.Count() : 0;
    QList<QStringList> tabla{{"Envío", "Inicio", "Fin", "Usuario", "Estación", "Interfaz", "Fecha", "Consec.",
                              "Leídos", "Enviados", "Aceptados", "Rechazados", "Estado"}};
    // Gets one entry per row, empty when there is no error, so that errores[i - 1] belongs to
    // tabla[i]; the table is one longer because of its heading.
    QStringList errores;
    for (int i = 0; i < n; ++i) {
        const rtl::Variant& f = filas[i];
        const auto el = [&](int c) { return Elemento(f, c); };
        // A consecutive of 0, or one that is not an ordinal, is shown as a blank cell.
        const rtl::Variant consecutivo = el(9);
        tabla.append({Limpio(el(0)), Fecha(el(3), "dd/mm/yyyy hh:nn"), Fecha(el(4), "hh:nn"), Limpio(el(1)),
                      Limpio(el(2)), Limpio(el(7)), Fecha(el(8), "dd/mm/yyyy"),
                      consecutivo.IsOrdinal() && consecutivo.AsInteger() != 0 ? consecutivo.AsString() : QString(),
                      Cuenta(el(10)), Cuenta(el(11)), Cuenta(el(12)), Cuenta(el(13)), Limpio(el(15))});
        const QString e = Limpio(el(16));
        errores << (e.isEmpty() ? QString() : QStringLiteral("      %1").arg(e));
    }
    // With 57 sends on record and 20 returned it prints "57 en total, los 20 más recientes"; the
    // tail is left out when all of them came.
    std::fprintf(Salida, "%s\n",
                 QStringLiteral("Envíos de la empresa %1: %2 en total%3")
                     .arg(sesion.Empresa)
                     .arg(salida[0].AsInteger())
                     .arg(n < salida[0].AsInteger() ? QStringLiteral(", los %1 más recientes").arg(n) : QString())
                     .toLocal8Bit()
                     .constData());
    if (n == 0) return 0;
    // The heading takes part in the widths, so a column is never narrower than its title. Widths
    // are counted on the QString, before the conversion to local bytes, where an accented letter
    // may take several.
    QList<int> ancho(tabla[0].size(), 0);
    for (const QStringList& f : tabla)
        for (int c = 0; c < f.size(); ++c) ancho[c] = std::max(ancho[c], int(f[c].size()));
    for (int i = 0; i < tabla.size(); ++i) {
        QStringList celdas;
        // Columns 7 to 11, from Consec. to Rechazados, are numbers and align right: under
        // "Enviados", 8 wide, 125 gets five blanks before it. Adding or moving a column means
        // changing this range.
        for (int c = 0; c < tabla[i].size(); ++c)
            celdas << (c >= 7 && c <= 11 ? tabla[i][c].rightJustified(ancho[c]) : tabla[i][c].leftJustified(ancho[c]));
        std::fprintf(Salida, "%s\n", celdas.join(QStringLiteral("  ")).trimmed().toLocal8Bit().constData());
        if (i > 0 && !errores[i - 1].isEmpty()) std::fprintf(Salida, "%s\n", errores[i - 1].toLocal8Bit().constData());
    }
    return 0;
}
