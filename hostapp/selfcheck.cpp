/*
 * Runs four checks in a fixed order and writes one result line for each to the given stream. A
 * check is a function that returns a detail text or throws, and the runner turns either outcome
 * into a line and counts the failures. The last line and the return value both come from that
 * count.
 */
#include "hostapp/selfcheck.h"

#include "hostapp/demo.h"
#include "hostapp/firststart.h"
#include "hostapp/moduleloader.h"
#include "remote/registry.h"
#include "rtl/exceptions.h"
#include "rtl/paths.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <functional>

namespace {

struct TVerificacion {
    int Fallas = 0;
    QTextStream& Out;

    /// Check returns the detail of a success, or throws with the reason of a failure.
    void operator()(const QString& Que, const std::function<QString()>& Check) {
        // Catching here lets the remaining checks run after one has failed.
        try {
            const QString detalle = Check();  // before anything is written: a failure prints only its line
            Out << "Correcto: " << Que << ": " << detalle << '\n';
        } catch (const std::exception& e) {
            // The suite's own exceptions carry a QString message, while other standard ones give
            // bytes that are read as UTF-8.
            const auto* r = dynamic_cast<const rtl::Exception*>(&e);
            Out << "Error: " << Que << ": " << (r ? r->Message() : QString::fromUtf8(e.what())) << '\n';
            ++Fallas;
        }
    }
};

// The loader is a local, so the library is closed again on return. SetLoaded is not called, so no
// unload entry runs for a screen that was never created.
QString CargarModulo(const QString& Path) {
    TModuleLoader m;
    const QString path = Path.isEmpty() ? DefaultModulePath() : Path;
    if (!m.Open(path)) throw rtl::Exception(m.Error());
    return path;
}

QString ServidorLocal() {
    const QString lib = DefaultServerLibraryPath();
    // A server that is already registered is accepted without loading the library, so the file
    // need not exist in that case.
    if (!remote::FindRegisteredServer(QString(), kDemoServerProgId)) {
        if (!QFileInfo(lib).isFile()) throw rtl::Exception(QStringLiteral("no existe %1").arg(lib));
        remote::LoadServerLibrary(lib);
    }
    // Loading without an error is not enough: the library must also have registered the expected
    // identifier.
    if (!remote::FindRegisteredServer(QString(), kDemoServerProgId))
        throw rtl::Exception(QStringLiteral("%1 no registró el servidor %2").arg(lib, kDemoServerProgId));
    return lib;
}

QString Controladores() {
    QStringList hay, faltan;
    // The conditional picks the list that receives the name. With QODBC alone missing, the result
    // reads "QSQLITE, QPSQL (sin QODBC)".
    for (const char* d : {"QSQLITE", "QPSQL", "QODBC"})
        (QSqlDatabase::isDriverAvailable(QLatin1String(d)) ? hay : faltan) << QLatin1String(d);
    // QSQLITE is the one driver whose absence fails the check; the other two are just reported.
    if (!hay.contains(QStringLiteral("QSQLITE")))
        throw rtl::Exception(QStringLiteral("falta el controlador QSQLITE de Qt (paquete libqt6sql6-sqlite)"));
    return hay.join(QStringLiteral(", ")) +
           (faltan.isEmpty() ? QString() : QStringLiteral(" (sin %1)").arg(faltan.join(QStringLiteral(", "))));
}

QString Carpetas() {
    const QStringList faltas = PrepararCarpetasUsuario();
    if (!faltas.isEmpty()) throw rtl::Exception(faltas.join(QStringLiteral("; ")));
    return rtl::MapPath(kCarpetaDocumentos);
}

} // namespace

int VerificarInstalacion(QTextStream& Out, const QString& Modulo) {
    TVerificacion v{0, Out};
    v(QStringLiteral("carpetas del usuario"), Carpetas);
    v(QStringLiteral("módulo"), [&] { return CargarModulo(Modulo); });
    v(QStringLiteral("servidor de aplicaciones local"), ServidorLocal);
    v(QStringLiteral("controladores de base de datos"), Controladores);
    if (v.Fallas == 0)
        Out << "Verificación terminada: todo en orden.\n";
    else
        Out << "Verificación terminada con " << v.Fallas << (v.Fallas == 1 ? " error.\n" : " errores.\n");
    Out.flush();
    return v.Fallas == 0 ? 0 : 1;
}
