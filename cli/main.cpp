// varnek-interfaz: runs one interface of the process screen without the screen, for jobs run
// unattended (a systemd timer, cron). Exit codes in cli/corridainterfaz.h.
#include "cli/avance.h"
#include "cli/corridainterfaz.h"
#include "cli/historial.h"
#include "cli/opciones.h"
#include "cli/verificacion.h"
#include "host/application.h"
#include "rtl/exceptions.h"
#include "varnek_version.h"

#include <QApplication>
#include <cstdio>
#include <unistd.h>

namespace {

// Qt's note that it made itself a runtime folder (a job under systemd or cron has none) is no
// concern of the user's; everything else Qt says goes on to standard error.
void Mensajes(QtMsgType Tipo, const QMessageLogContext& Contexto, const QString& Texto) {
    if (Tipo == QtWarningMsg && Texto.startsWith(QLatin1String("QStandardPaths:"))) return;
    std::fprintf(stderr, "%s\n", qFormatLogMessage(Tipo, Contexto, Texto).toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(Mensajes);
    QStringList raw;
    for (int i = 0; i < argc; ++i) raw << QString::fromLocal8Bit(argv[i]);
    TOpcionesInterfaz opciones;
    try {
        opciones = LeerOpciones(raw);
    } catch (const rtl::Exception& e) {
        std::fprintf(stderr, "varnek-interfaz: %s\nvarnek-interfaz --help muestra las opciones.\n",
                     e.Message().toLocal8Bit().constData());
        return salNoInicio;
    }
    if (opciones.Version) {
        std::fputs("varnek-interfaz " VARNEK_VERSION "\n", stdout);
        return 0;
    }
    if (opciones.Ayuda) {
        std::fputs(AyudaInterfaz().toLocal8Bit().constData(), stdout);
        return 0;
    }
    // The reports are drawn and written as PDF without any window.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    host::Application()->SetTitle(QStringLiteral("Varnek"));
    TAvance avance(stdout, isatty(STDOUT_FILENO) == 1);
    const int rc = opciones.Historial ? ListarHistorial(opciones, stdout, stderr)
                   : opciones.DryRun  ? VerificarInterfaz(opciones, avance, stderr)
                                      : EjecutarInterfaz(opciones, avance, stderr);
    host::Application()->FreeComponents();
    return rc;
}
