/*
 * Turns the command line into a TOpcionesInterfaz in two passes. The loop takes out the options of
 * the run itself and gathers the remaining arguments for ParseSessionArgs; the checks after it
 * then refuse combinations that make no sense together. Bad input leaves as an rtl::Exception, so
 * a caller gets either a complete set of options or none. Dates, the consecutive and the row limit
 * are kept as text here and converted later by the code that uses them.
 */
#include "cli/opciones.h"

#include "rtl/exceptions.h"

#include <QFile>

namespace {

// The position is the interface number stored in TOpcionesInterfaz::Interfaz, so the order must
// not change: the check on the consecutive below relies on Movimiento Contable being 3.
const char* const kNombres[] = {"Clientes", "Proveedores", "Terceros", "Movimiento Contable"};

} // namespace

// Blanks are trimmed and inner runs reduced to one before comparing, so " movimiento   contable "
// gives 3. A number has to match its plain form: "2" gives 2, but "02" gives -1.
int IndiceInterfaz(const QString& Texto) {
    const QString t = Texto.simplified();
    for (int i = 0; i < 4; ++i)
        if (t == QString::number(i) || t.compare(QLatin1String(kNombres[i]), Qt::CaseInsensitive) == 0) return i;
    return -1;
}

TOpcionesInterfaz LeerOpciones(const QStringList& Arguments) {
    TOpcionesInterfaz o;
    // The run's own options are taken out here; the rest is the session, read as varnek reads it.
    QStringList sesion{Arguments.value(0)};
    // Records that --interfaz appeared at all, which the checks after the loop need in order to
    // require it or to refuse it beside --historial.
    bool interfazDada = false;
    // Starts at 1 because element 0 is the program, already placed at the head of sesion. The
    // index also moves inside the body whenever an option takes the following argument as its
    // value.
    for (qsizetype i = 1; i < Arguments.size(); ++i) {
        QString arg = Arguments[i], valor;
        // Only the first equals sign splits: "--salida=/tmp/a=b" becomes "--salida" with the value
        // "/tmp/a=b". A word without the leading dashes stays whole.
        const qsizetype eq = arg.indexOf(u'=');
        const bool enLinea = arg.startsWith(QStringLiteral("--")) && eq > 0;
        if (enLinea) {
            valor = arg.mid(eq + 1);
            arg = arg.left(eq);
        }
        // Called only by options that need a value. An inline value is returned even when empty;
        // otherwise the next argument is consumed, and since i is captured by reference the loop
        // does not see it again. As the last argument, "--fecha" alone throws.
        auto siguiente = [&]() -> QString {
            if (enLinea) return valor;
            if (i + 1 >= Arguments.size()) throw rtl::Exception(QStringLiteral("Falta el valor de %1").arg(arg));
            return Arguments[++i];
        };
        if (arg == u"--help" || arg == u"-h") o.Ayuda = true;
        else if (arg == u"--version") o.Version = true;
        else if (arg == u"--dry-run") o.DryRun = true;
        else if (arg == u"--historial") o.Historial = true;
        else if (arg == u"--interfaz") {
            // Kept in a variable because siguiente() may advance i, and the message below needs
            // the same text again.
            const QString v = siguiente();
            o.Interfaz = IndiceInterfaz(v);
            if (o.Interfaz < 0)
                throw rtl::Exception(QStringLiteral("Interfaz desconocida: %1. Use Clientes, Proveedores, Terceros, "
                                                    "\"Movimiento Contable\" o su número de 0 a 3")
                                         .arg(v));
            interfazDada = true;
        } else if (arg == u"--fecha") o.Fecha = siguiente();
        else if (arg == u"--consecutivo") o.Consecutivo = siguiente();
        else if (arg == u"--salida") o.Salida = siguiente();
        else if (arg == u"--desde") o.Desde = siguiente();
        else if (arg == u"--hasta") o.Hasta = siguiente();
        else if (arg == u"--maximo") o.Maximo = siguiente();
        else if (arg == u"--screenshot" || arg == u"--modulo")
            throw rtl::Exception(QStringLiteral("Opción desconocida: %1").arg(arg));
        else {
            // The original argument is passed on, not the split arg, so "--usuario=ana" reaches
            // the session parser intact. In the two-word form both words are added here; the
            // password options are passed alone, and whatever follows them is examined as an
            // argument of its own.
            sesion << Arguments[i];
            // A session option's value travels with it.
            if (!enLinea && arg.startsWith(QStringLiteral("--")) && i + 1 < Arguments.size() &&
                arg != u"--clave" && arg != u"--password")
                sesion << Arguments[++i];
        }
    }
    // Leaves before the session is read, so --help and --version work without a settings file or
    // an interface. Sesion keeps its defaults in that case.
    if (o.Ayuda || o.Version) return o;
    // Has to precede the permission check, which takes ArchivoClave from this result. That check
    // looks at the read bits of group and others: a file with mode 640 is refused, one with mode
    // 600 passes.
    o.Sesion = ParseSessionArgs(sesion, false);
    // A job's password file is read by the job's user alone.
    if (!o.Sesion.ArchivoClave.isEmpty() &&
        QFile::permissions(o.Sesion.ArchivoClave) & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
        throw rtl::Exception(QStringLiteral("El archivo de sesión %1 guarda la clave y otros usuarios pueden leerlo. "
                                            "Protéjalo con:\n  chmod 600 %1")
                                 .arg(o.Sesion.ArchivoClave));
    // Listing the record needs no interface; a run and a pre-check both do.
    if (!o.Historial && !interfazDada)
        throw rtl::Exception(QStringLiteral("Falta la interfaz: --interfaz Clientes, Proveedores, Terceros, "
                                            "\"Movimiento Contable\" o su número de 0 a 3"));
    // An interface or --dry-run beside --historial is refused, not ignored, so nobody takes the
    // listing for a send or a pre-check.
    if (o.Historial && (o.DryRun || interfazDada))
        throw rtl::Exception(QStringLiteral("--historial no se combina con --interfaz ni con --dry-run"));
    // Only their presence is checked here; ListarHistorial validates the dates and the range of
    // --maximo.
    if (!o.Historial && !(o.Desde.isEmpty() && o.Hasta.isEmpty() && o.Maximo.isEmpty()))
        throw rtl::Exception(QStringLiteral("--desde, --hasta y --maximo van con --historial"));
    // "--interfaz 0 --consecutivo 15" is refused. The opposite case, Movimiento Contable without a
    // consecutive, passes here, and LeerConsecutivo has the message for it.
    if (o.Interfaz != 3 && !o.Consecutivo.isEmpty() && !o.Historial)
        throw rtl::Exception(QStringLiteral("El consecutivo solo se envía con la interfaz Movimiento Contable"));
    return o;
}

// The text repeats facts held elsewhere: the names and numbers of kNombres, the limit of 1 to 1000
// with its default of 20 in ListarHistorial, and the exit codes of TSalida. A change to one of
// those has to be made here too.
QString AyudaInterfaz() {
    return QStringLiteral(
        "Uso: varnek-interfaz [opciones de sesión] --interfaz INTERFAZ [--fecha FECHA]\n"
        "                     [--consecutivo NÚMERO] [--salida CARPETA] [--dry-run]\n"
        "       varnek-interfaz [opciones de sesión] --historial [--desde FECHA] [--hasta FECHA]\n"
        "                     [--maximo N]\n"
        "Envía a Siesa una interfaz de nómina sin pantalla, como el botón Aceptar de la pantalla\n"
        "de interfaz, y deja el documento de errores y los dos reportes de errores en PDF.\n"
        "\n"
        "Sesión (las mismas de varnek):\n"
        "  --config ARCHIVO        archivo INI con la sección [Sesion] (Protocolo, Alias,\n"
        "                          Servidor, Usuario, Clave, Empresa, Filtro, Version)\n"
        "  --protocolo TEXTO       protocolo de conexión (DCOM: servidor remoto)\n"
        "  --alias TEXTO           alias de la conexión\n"
        "  --servidor TEXTO        computador del servidor de aplicaciones\n"
        "  --usuario TEXTO         usuario\n"
        "  --empresa TEXTO         código de la empresa (sin ella, la primera registrada)\n"
        "  --filtro TEXTO          cadena de filtro\n"
        "  --version-cliente TEXTO versión y fecha del cliente, \"versión;fecha\"\n"
        "La clave se toma del archivo de configuración o de la variable VARNEK_CLAVE, nunca de\n"
        "la línea de órdenes.\n"
        "\n"
        "Corrida:\n"
        "  --interfaz INTERFAZ     Clientes, Proveedores, Terceros, \"Movimiento Contable\",\n"
        "                          o su número: 0, 1, 2 o 3\n"
        "  --fecha FECHA           fecha de ingreso (desde la cual se envían los terceros) o\n"
        "                          fecha de proceso (Movimiento Contable), en el formato corto\n"
        "                          del equipo (dd/mm/aaaa) o aaaa-mm-dd; sin ella, el último\n"
        "                          día del mes según el servidor, como en la pantalla\n"
        "  --consecutivo NÚMERO    consecutivo del comprobante (Movimiento Contable)\n"
        "  --salida CARPETA        carpeta del documento de errores y de los reportes (por\n"
        "                          omisión la de la pantalla, C:\\varnek\\garh\\nm\\wrk)\n"
        "  --dry-run               verificación previa: dice qué filas rechazaría Siesa y por qué;\n"
        "                          no envía, no borra ni escribe nada (código de salida como el\n"
        "                          de la corrida)\n"
        "  --historial             lista el registro de envíos de la empresa, del más reciente\n"
        "                          al más antiguo (quién, desde qué estación, cuándo, qué se\n"
        "                          envió y cómo terminó)\n"
        "  --desde FECHA, --hasta FECHA\n"
        "                          días del registro que se listan (por omisión, todos)\n"
        "  --maximo N              envíos que se listan, de 1 a 1000 (por omisión 20)\n"
        "  --version               la versión del programa\n"
        "  --help                  esta ayuda\n"
        "\n"
        "En una terminal muestra una barra de avance; si no, líneas de texto.\n"
        "Código de salida: 0 enviado sin rechazos; 1 Siesa rechazó líneas (ver el documento y el\n"
        "reporte Errores Siesa); 2 el proceso terminó con errores (ver el reporte Errores de\n"
        "Proceso); 3 no pudo empezar (opciones o configuración, servidor inalcanzable, sesión\n"
        "rechazada, nada que enviar). La razón se escribe en la salida de errores.\n");
}
