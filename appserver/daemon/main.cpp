// vnmtupexd: the reference application server behind HTTPS.
#include "appserver/backup.h"
#include "appserver/daemon/memoria.h"
#include "appserver/daemon/notify.h"
#include "appserver/demo.h"
#include "appserver/health.h"
#include "appserver/server.h"
#include "appserver/serverlog.h"
#include "appserver/serversetup.h"
#include "appserver/settings.h"
#include "remote/rpcserver.h"
#include "rtl/exceptions.h"
#include "varnek_version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <sys/stat.h>
#include <string>
#include <sys/resource.h>

namespace {

// The defaults quoted here are plain text, so a default changed in the settings has to be changed
// here as well.
const char* const kHelp =
    "Uso: vnmtupexd [opciones]\n"
    "Servidor de aplicaciones de referencia: atiende llamadas JSON-RPC sobre HTTPS.\n"
    "\n"
    "  --data DIR           carpeta de datos (por omisión, la carpeta actual): base SQLite\n"
    "                       vnmtupex.db, certificado server.crt y clave server.key\n"
    "  --config ARCHIVO     archivo INI de configuración (rutas relativas a --data, o a su carpeta)\n"
    "  --address DIR_IP     dirección de escucha (por omisión 127.0.0.1)\n"
    "  --port N             puerto (por omisión 8443; 0 elige uno libre)\n"
    "  --health-port N      puerto de /salud y /metricas (por omisión 8444; 0 elige uno libre)\n"
    "  --init               crea las tablas que falten; en PostgreSQL, el rol de las consultas\n"
    "                       de los clientes; la clave de las contraseñas guardadas si no hay\n"
    "                       (las escribe en el archivo de --config, modo 0600) y termina\n"
    "  --rotar-clave        cambia la clave de las contraseñas guardadas, las cifra de nuevo\n"
    "                       con ella y termina\n"
    "  --demo               carga los datos de demostración en una base vacía y termina\n"
    "  --respaldar ARCHIVO  copia la base de datos en ARCHIVO y termina; puede hacerse con el\n"
    "                       servidor en marcha (SQLite: copia en línea; PostgreSQL: pg_dump)\n"
    "  --restaurar ARCHIVO  reemplaza la base de datos por la del respaldo y termina; con el\n"
    "                       servidor detenido (PostgreSQL: pg_restore)\n"
    "  --set-password USUARIO\n"
    "                       lee una contraseña de la entrada estándar, crea o actualiza el\n"
    "                       usuario con ella y termina\n"
    "  --version            muestra la versión\n"
    "  --help               muestra esta ayuda\n"
    "\n"
    "Archivo de configuración:\n"
    "  [Server]   Address, Port, Certificate, Key, Threads (llamadas atendidas a la vez, 16),\n"
    "             MaxRequestBytes (33554432), HeaderTimeout (segundos para el saludo TLS y la\n"
    "             cabecera de la primera solicitud, 10), IdleTimeout (conexión sin solicitudes, 30),\n"
    "             ReadTimeout (cuerpo de una solicitud, 30), WriteTimeout (respuesta, 120),\n"
    "             MaxConnectionsPerAddress (128), MaxConnections (4096; entonces se cierra la\n"
    "             conexión inactiva más antigua), AnswerBytes (536870912) y AnswerBytesPerSession\n"
    "             (268435456): memoria de respuestas en curso o sin leer; TrustedProxies\n"
    "             (direcciones que envían la cabecera PROXY)\n"
    "  [Health]   Address (127.0.0.1; vacía: sin /salud ni /metricas), Port (8444)\n"
    "  [Database] Driver (QSQLITE o QPSQL), File, Host, Port, Name, Schema, User, Password\n"
    "             (la contraseña también en $VNMTUPEX_DB_PASSWORD); límites de cada consulta\n"
    "             de los clientes: StatementSeconds (60), MaxRows (1000000),\n"
    "             MaxResultBytes (268435456); en PostgreSQL, ClientUser y ClientPassword, el rol\n"
    "             de solo lectura de esas consultas (--init los crea; la contraseña también en\n"
    "             $VNMTUPEX_DB_CLIENT_PASSWORD)\n"
    "  [Secrets]  Key, la clave de las contraseñas guardadas (--init la crea); PreviousKey\n"
    "             mientras --rotar-clave no termina\n"
    "  [Sessions] IdleSeconds, PasswordIterations; tras ingresos fallidos (por dirección y por\n"
    "             usuario en ella): LoginFreeFailures (5) sin espera, luego una espera desde\n"
    "             LoginDelayMs (1000) que se duplica, y LoginLockFailures (20) bloquean\n"
    "             LoginLockSeconds (900)\n"
    "  [Demo]     Password (del usuario DEMO, por omisión \"demo\"),\n"
    "             PaceMs (pausa en milisegundos tras cada registro enviado por las\n"
    "             interfaces, por omisión 0; $VNMTUPEX_PAUSA_MS la reemplaza)\n"
    "\n"
    "Para probar, un certificado autofirmado:\n"
    "  openssl req -x509 -newkey rsa:2048 -nodes -keyout server.key -out server.crt \\\n"
    "    -days 365 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1\n";

// Returns the exit code, so main can report and leave in one statement.
int Fail(const QString& message) {
    std::cerr << "vnmtupexd: " << message.toStdString() << std::endl;
    return 1;
}

// Tells systemd the daemon is ready, then pings its watchdog while the listener's event loop
// answers (a stuck loop stops the pings and systemd restarts the service).
class TWatchdog {
public:
    // The thread keeps references to this object and to the listener, so the listener must outlive
    // the watchdog. READY=1 goes out at once, which means the listener must already be started.
    explicit TWatchdog(remote::TRpcServer& listener) {
        daemonnotify::Notify("READY=1\nSTATUS=Atendiendo llamadas");
        const auto period = daemonnotify::WatchdogPeriod();
        // A zero period means no pings are wanted: no thread starts, and Stop finds nothing to
        // join.
        if (period.count() == 0) return;
        FThread = std::thread([this, &listener, period] {
            // The lock is held except during the wait below, so Stop waits for a check in progress
            // to end before it can set the flag.
            std::unique_lock lock(FMutex);
            while (!FStop) {
                // The loop gets half a period to answer: with a period of 10 s, 5000 ms. Without
                // an answer this round sends no ping, and the next one asks again.
                if (listener.Responsive(std::chrono::duration_cast<std::chrono::milliseconds>(period) / 2))
                    daemonnotify::Notify("WATCHDOG=1");
                // Sleeps a full period unless Stop wakes it. The predicate covers a flag set
                // before the wait began and ignores spurious wake-ups.
                FWake.wait_for(lock, period, [this] { return FStop; });
            }
        });
    }
    ~TWatchdog() { Stop(); }
    // May be called twice: main calls it during shutdown and the destructor calls it again, when
    // the thread is no longer joinable.
    void Stop() {
        {
            // Setting the flag under the mutex keeps it from falling between the thread's test and
            // its wait, where the notification would be lost and the join would last a whole
            // period.
            std::lock_guard lock(FMutex);
            FStop = true;
        }
        FWake.notify_all();
        if (FThread.joinable()) FThread.join();
    }

private:
    std::mutex FMutex;
    std::condition_variable FWake;
    // Guarded by FMutex.
    bool FStop = false;
    std::thread FThread;
};

} // namespace

// Reads the arguments, loads the settings, and then either does one task and exits or serves until
// a signal. The tasks are tried in a fixed order: backup or restore, --init, --rotar-clave,
// --demo, --set-password. The first one asked for returns, so --init with --demo only initializes.
// The exit code is 0 on success and 1 after Fail.
int main(int argc, char** argv) {
    // The database, its journal and the logs are the server's alone.
    umask(077);
    appserver::BoundAllocatorArenas();
    QCoreApplication app(argc, argv);
    QString dataDir, config, address, user, backup, restore;
    // -1 means the option was not given; 0 cannot serve for that, as it asks for a free port.
    int port = -1, healthPort = -1;
    bool init = false, demo = false, setPassword = false, rotate = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // Takes the next argument, whatever it looks like, and moves i past it so the loop doesn't
        // read it as an option. Returns false when nothing follows.
        auto value = [&](QString& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        QString text;
        if (a == u"--help" || a == u"-h") {
            std::cout << kHelp;
            return 0;
        } else if (a == u"--version") {
            std::cout << "vnmtupexd " VARNEK_VERSION "\n";
            return 0;
        } else if (a == u"--data") {
            if (!value(dataDir)) return Fail(QStringLiteral("falta la carpeta después de --data"));
        } else if (a == u"--config") {
            if (!value(config)) return Fail(QStringLiteral("falta el archivo después de --config"));
        } else if (a == u"--address") {
            if (!value(address)) return Fail(QStringLiteral("falta la dirección después de --address"));
        } else if (a == u"--port") {
            bool ok = false;
            // The comma expression converts the text and then tests ok, so "8443x" is refused as
            // well as 65536. When the value is missing, nothing is converted.
            if (!value(text) || (port = text.toInt(&ok), !ok) || port < 0 || port > 65535)
                return Fail(QStringLiteral("--port necesita un número de 0 a 65535"));
        } else if (a == u"--health-port") {
            bool ok = false;
            if (!value(text) || (healthPort = text.toInt(&ok), !ok) || healthPort < 0 || healthPort > 65535)
                return Fail(QStringLiteral("--health-port necesita un número de 0 a 65535"));
        } else if (a == u"--init") {
            init = true;
        } else if (a == u"--rotar-clave") {
            rotate = true;
        } else if (a == u"--demo") {
            demo = true;
        } else if (a == u"--respaldar") {
            if (!value(backup)) return Fail(QStringLiteral("falta el archivo después de --respaldar"));
        } else if (a == u"--restaurar") {
            if (!value(restore)) return Fail(QStringLiteral("falta el archivo después de --restaurar"));
        } else if (a == u"--set-password") {
            if (!value(user)) return Fail(QStringLiteral("falta el usuario después de --set-password"));
            setPassword = true;
        } else {
            return Fail(QStringLiteral("opción desconocida «%1» (vea --help)").arg(a));
        }
    }
    try {
        // The folder is made before the settings are loaded, so a first run can name one that
        // doesn't exist yet.
        if (!dataDir.isEmpty() && !QDir().mkpath(dataDir))
            return Fail(QStringLiteral("no se pudo crear la carpeta %1").arg(dataDir));
        appserver::ServerSettings settings =
            config.isEmpty() ? appserver::DefaultSettings(dataDir.isEmpty() ? QDir::currentPath() : dataDir)
                             : appserver::LoadSettings(config, dataDir);
        // The command line wins over the configuration file, and options not given leave the
        // file's values alone.
        if (!address.isEmpty()) settings.Address = address;
        if (port >= 0) settings.Port = port;
        if (healthPort >= 0) settings.HealthPort = healthPort;

        // Handled before TServer is built, so neither task depends on the server object being able
        // to start.
        if (!backup.isEmpty() || !restore.isEmpty()) {
            if (!backup.isEmpty() && !restore.isEmpty())
                return Fail(QStringLiteral("--respaldar y --restaurar no van juntos"));
            if (!backup.isEmpty()) appserver::BackupDatabase(settings.Database, backup);
            else appserver::RestoreDatabase(settings.Database, restore);
            // Just one of the two names is filled here, so an empty backup name means a restore
            // was done.
            std::cout << (backup.isEmpty() ? "Base de datos restaurada desde " : "Respaldo escrito en ")
                      << (backup.isEmpty() ? restore : backup).toStdString() << std::endl;
            return 0;
        }
        if (init) {
            for (const QString& line : appserver::InitializeServer(settings))
                std::cout << line.toStdString() << std::endl;
            const auto& d = settings.Database;
            // For PostgreSQL this shows host and database, such as "localhost/ventas"; otherwise
            // the path of the SQLite file.
            const QString where = d.Driver == u"QPSQL" ? d.Host + u'/' + d.Name : d.File;
            std::cout << "Tablas listas en " << where.toStdString() << std::endl;
            return 0;
        }
        if (rotate) {
            const int n = appserver::RotateSecretKey(settings);
            std::cout << "Clave nueva en " << settings.Secrets.File.toStdString()
                      << "; contraseñas cifradas de nuevo: " << n << std::endl;
            return 0;
        }
        // Shared because the listener below receives it too. The demo and password tasks need it
        // only for its database.
        auto server = std::make_shared<appserver::TServer>(settings);
        if (demo) {
            appserver::GenerateDemoData(server->Database(), settings);
            std::cout << "Datos de demostración cargados; usuario DEMO" << std::endl;
            return 0;
        }
        if (setPassword) {
            std::string password;
            // Reading one line from standard input keeps the password out of the process list and
            // the shell's history. End of input leaves it empty, which is refused next.
            std::getline(std::cin, password);
            if (password.empty()) return Fail(QStringLiteral("la contraseña está vacía"));
            appserver::SetUserPassword(server->Database(), user, QStringLiteral("A"), QString::fromStdString(password),
                                       settings.PasswordIterations);
            std::cout << "Contraseña asignada al usuario " << user.trimmed().toUpper().toStdString() << std::endl;
            return 0;
        }

        // Signals are taken by this thread alone; the listener runs on its own threads.
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGINT);
        sigaddset(&stop, SIGTERM);
        // Blocked before the listener starts, because new threads inherit the mask; in a thread
        // with these signals open, their default action would end the process. sigwait also needs
        // them blocked.
        pthread_sigmask(SIG_BLOCK, &stop, nullptr);
        // A client that leaves mid-answer must not end the process.
        std::signal(SIGPIPE, SIG_IGN);
        // Every open connection takes a descriptor: allow as many as the system lets us.
        rlimit files{};
        // Raises the soft limit to the hard one, for example from 1024 to 4096. If that fails, the
        // daemon goes on with the limit it has.
        if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            setrlimit(RLIMIT_NOFILE, &files);
        }

        // Checked before the listener is built, so the message can name the file and the settings
        // that point to it.
        for (const QString& f : {settings.CertificateFile, settings.KeyFile})
            if (!QFileInfo(f).isReadable())
                return Fail(QStringLiteral("no se puede leer %1; el certificado y la clave del servidor se indican en "
                                           "[Server] Certificate y Key (vnmtupexd --help muestra cómo crear unos de prueba)")
                                .arg(f));
        // Only reading by others is refused: a key with mode 0644 stops the start, while 0640
        // passes, so a service group can share it.
        if (QFileInfo(settings.KeyFile).permissions() & QFileDevice::ReadOther)
            return Fail(QStringLiteral("otros usuarios pueden leer la clave privada %1; protéjala con:\n"
                                       "  chmod o-rwx %1")
                            .arg(settings.KeyFile));
        appserver::LogListenerHere();
        // The objects from here on are destroyed in reverse order, so the health listener and the
        // watchdog, which refer to this one, are gone before it.
        remote::TRpcServer listener(server, settings);
        listener.Start();
        const appserver::TIdleTrim trim;
        // Asks the listener for its port, since a setting of 0 leaves the choice to the system.
        std::cout << "Escuchando en https://" << settings.Address.toStdString() << ':' << listener.Port() << std::endl;
        appserver::THealthListener health(*server, &listener);
        // Without its health listener (its port taken) the daemon still serves its clients.
        if (!settings.HealthAddress.isEmpty()) try {
                // An rtl::Exception from here is logged and the start goes on; an exception of
                // another kind reaches the outer handler and ends the daemon.
                health.Start(settings.HealthAddress, settings.HealthPort);
                std::cout << "Salud y métricas en http://" << settings.HealthAddress.toStdString() << ':'
                          << health.Port() << "/salud y /metricas" << std::endl;
            } catch (const rtl::Exception& e) {
                appserver::ServerLog(e.Message(), appserver::TLogLevel::Error);
            }
        // Created last, so systemd hears that the daemon is ready only after calls are being
        // accepted and the health listener has been tried.
        TWatchdog watchdog(listener);
        int sig = 0;
        // The main thread sleeps here until SIGINT or SIGTERM. One that arrived during the start
        // stayed pending under the mask and is taken at once.
        sigwait(&stop, &sig);
        daemonnotify::Notify("STOPPING=1");
        // The watchdog goes first because it questions the listener, and a loop that is shutting
        // down might not answer. The health listener, which also holds a pointer to it, follows.
        watchdog.Stop();
        health.Stop();
        listener.Stop();
        std::cout << "Servidor detenido" << std::endl;
        return 0;
    } catch (const std::exception& e) {
        // The project's exceptions carry their message as a QString; others offer only what(),
        // which is read as UTF-8.
        const auto* x = dynamic_cast<const rtl::Exception*>(&e);
        return Fail(x ? x->Message() : QString::fromUtf8(e.what()));
    }
}
