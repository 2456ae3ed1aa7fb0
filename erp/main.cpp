// vnerpd: the ERP service behind HTTPS, with its own books (SQLite or PostgreSQL).
#include "appserver/database.h"
#include "appserver/serverlog.h"
#include "erp/ajustes.h"
#include "erp/escucha.h"
#include "erp/libro.h"
#include "erp/servicio.h"
#include "varnek_version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <csignal>
#include <iostream>
#include <pthread.h>
#include <sys/stat.h>

namespace {

const char* const kAyuda =
    "Uso: vnerpd [opciones]\n"
    "Servicio del ERP: recibe terceros y comprobantes de la interfaz de nómina por HTTPS y los\n"
    "registra en sus propios libros.\n"
    "\n"
    "  --data DIR           carpeta de datos (por omisión, la carpeta actual): base SQLite\n"
    "                       vnerp.db, certificado server.crt y clave server.key\n"
    "  --config ARCHIVO     archivo INI de configuración (rutas relativas a --data, o a su carpeta)\n"
    "  --address DIR_IP     dirección de escucha (por omisión 127.0.0.1)\n"
    "  --port N             puerto (por omisión 8543; 0 elige uno libre)\n"
    "  --init               crea las tablas que falten y termina\n"
    "  --demo               carga el plan de cuentas de las empresas de demostración y su\n"
    "                       usuario ([Demo] User, por omisión NOMINA, y Password) y termina\n"
    "  --usuario USUARIO EMPRESAS\n"
    "                       lee una contraseña de la entrada estándar, crea o actualiza el\n"
    "                       usuario con ella, le permite registrar en las EMPRESAS (códigos\n"
    "                       separados por comas) y termina\n"
    "  --version            muestra la versión\n"
    "  --help               muestra esta ayuda\n"
    "\n"
    "Archivo de configuración: las secciones de vnmtupexd ([Server], [Database], [Sessions]\n"
    "PasswordIterations, [Demo] Password) y [Demo] User; la contraseña de una base PostgreSQL\n"
    "en $VNERP_DB_PASSWORD o en [Database] Password.\n";

int Falla(const QString& mensaje) {
    std::cerr << "vnerpd: " << mensaje.toStdString() << std::endl;
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    umask(077);
    QCoreApplication app(argc, argv);
    QString datos, config, direccion, usuario, empresas;
    int puerto = -1;
    bool init = false, demo = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        auto valor = [&](QString& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        QString texto;
        if (a == u"--help" || a == u"-h") {
            std::cout << kAyuda;
            return 0;
        } else if (a == u"--version") {
            std::cout << "vnerpd " VARNEK_VERSION "\n";
            return 0;
        } else if (a == u"--data") {
            if (!valor(datos)) return Falla(QStringLiteral("falta la carpeta después de --data"));
        } else if (a == u"--config") {
            if (!valor(config)) return Falla(QStringLiteral("falta el archivo después de --config"));
        } else if (a == u"--address") {
            if (!valor(direccion)) return Falla(QStringLiteral("falta la dirección después de --address"));
        } else if (a == u"--port") {
            bool ok = false;
            if (!valor(texto) || (puerto = texto.toInt(&ok), !ok) || puerto < 0 || puerto > 65535)
                return Falla(QStringLiteral("--port necesita un número de 0 a 65535"));
        } else if (a == u"--init") {
            init = true;
        } else if (a == u"--demo") {
            demo = true;
        } else if (a == u"--usuario") {
            if (!valor(usuario) || !valor(empresas))
                return Falla(QStringLiteral("--usuario necesita el usuario y sus empresas (por ejemplo 1,2)"));
        } else {
            return Falla(QStringLiteral("opción desconocida «%1» (vea --help)").arg(a));
        }
    }
    try {
        if (!datos.isEmpty() && !QDir().mkpath(datos))
            return Falla(QStringLiteral("no se pudo crear la carpeta %1").arg(datos));
        erp::TAjustes ajustes = erp::CargarAjustes(config, datos);
        appserver::ServerSettings& s = ajustes.Servidor;
        if (!direccion.isEmpty()) s.Address = direccion;
        if (puerto >= 0) s.Port = puerto;

        appserver::TDatabase db(s.Database);
        erp::CrearTablas(db);
        if (init) {
            const auto& d = s.Database;
            std::cout << "Tablas listas en " << (d.Driver == u"QPSQL" ? d.Host + u'/' + d.Name : d.File).toStdString()
                      << std::endl;
            return 0;
        }
        if (demo) {
            erp::CargarDemo(db, ajustes.UsuarioDemo, s.DemoPassword, s.PasswordIterations);
            std::cout << "Libros de demostración cargados; usuario " << ajustes.UsuarioDemo.toStdString() << std::endl;
            return 0;
        }
        if (!usuario.isEmpty()) {
            std::vector<int16_t> lista;
            for (const QString& e : empresas.split(u',', Qt::SkipEmptyParts)) {
                bool ok = false;
                const int n = e.trimmed().toInt(&ok);
                if (!ok || n < 0 || n > 32767) return Falla(QStringLiteral("«%1» no es un código de empresa").arg(e));
                lista.push_back(int16_t(n));
            }
            std::string clave;
            std::getline(std::cin, clave);
            if (clave.empty()) return Falla(QStringLiteral("la contraseña está vacía"));
            erp::AsignarUsuario(db, usuario, QString::fromStdString(clave), s.PasswordIterations, lista);
            std::cout << "Usuario " << usuario.trimmed().toUpper().toStdString() << " listo" << std::endl;
            return 0;
        }

        sigset_t parar;
        sigemptyset(&parar);
        sigaddset(&parar, SIGINT);
        sigaddset(&parar, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &parar, nullptr);
        std::signal(SIGPIPE, SIG_IGN);
        for (const QString& f : {s.CertificateFile, s.KeyFile})
            if (!QFileInfo(f).isReadable())
                return Falla(QStringLiteral("no se puede leer %1; el certificado y la clave se indican en [Server] "
                                            "Certificate y Key")
                                 .arg(f));
        if (QFileInfo(s.KeyFile).permissions() & QFileDevice::ReadOther)
            return Falla(QStringLiteral("otros usuarios pueden leer la clave privada %1; protéjala con:\n"
                                        "  chmod o-rwx %1")
                             .arg(s.KeyFile));
        erp::TServicio servicio(db);
        erp::TEscucha escucha(servicio, s);
        escucha.Iniciar();
        std::cout << "Escuchando en https://" << s.Address.toStdString() << ':' << escucha.Puerto() << std::endl;
        int sig = 0;
        sigwait(&parar, &sig);
        escucha.Detener();
        std::cout << "Servicio detenido" << std::endl;
        return 0;
    } catch (const std::exception& e) {
        const auto* x = dynamic_cast<const rtl::Exception*>(&e);
        return Falla(x ? x->Message() : QString::fromUtf8(e.what()));
    }
}
