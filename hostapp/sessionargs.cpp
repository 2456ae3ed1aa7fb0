/*
 * Turns the command line, an optional INI file and one environment variable into the texts of a
 * session. One table ties each option name to a field and, where there is one, to its INI key, so
 * the argument loop and the file reader share it. Options are first collected, then the file is
 * read, then the options are laid over it, and the password falls back to the environment. Last,
 * the result is marked as the demo or checked for the data a session needs. Bad input leaves as an
 * exception.
 */
#include "hostapp/sessionargs.h"

#include "rtl/exceptions.h"
#include "rtl/inifile.h"

#include <QFile>
#include <QFileInfo>

namespace {

struct TOption {
    const char* Name;
    // A pointer to member: the same entry can fill the field of whichever TSessionArgs is at hand,
    // through A.*Field.
    QString TSessionArgs::*Field;
    // Null for an option that is accepted on the command line only; ReadConfig tests for it before
    // building a string from it.
    const char* Key;  // key in the settings file
};

const TOption kOptions[] = {
    {"--protocolo", &TSessionArgs::Protocolo, "Protocolo"},
    {"--alias", &TSessionArgs::AliasCnx, "Alias"},
    {"--servidor", &TSessionArgs::Servidor, "Servidor"},
    {"--usuario", &TSessionArgs::Usuario, "Usuario"},
    {"--empresa", &TSessionArgs::Empresa, "Empresa"},
    {"--filtro", &TSessionArgs::Filtro, "Filtro"},
    {"--version-cliente", &TSessionArgs::Version, "Version"},
    {"--modulo", &TSessionArgs::Modulo, "Modulo"},
    {"--screenshot", &TSessionArgs::Screenshot, nullptr},
};

void ReadConfig(const QString& File, TSessionArgs& A) {
    QFile f(File);
    // Tested before opening so that a missing path, or a folder, gets its own message instead of
    // the general read error.
    if (!QFileInfo(File).isFile())
        throw rtl::EInOutError(QStringLiteral("No existe el archivo de configuración %1").arg(File));
    // Opened only to prove the file can be read; the INI object below works from the path, not
    // from this handle.
    if (!f.open(QIODevice::ReadOnly))
        throw rtl::EInOutError(QStringLiteral("No se pudo leer el archivo de configuración %1").arg(File));
    // Windows INI rules: a ";" inside a value (as in "version;date") is part of the value.
    const rtl::TIniFile ini(File);
    const QString section = QStringLiteral("Sesion");
    for (const TOption& o : kOptions)
        if (o.Key && ini.ValueExists(section, QLatin1String(o.Key)))
            A.*o.Field = ini.ReadString(section, QLatin1String(o.Key), QString());
    // The password has no entry in kOptions, since an entry there would also make it a
    // command-line option.
    if (ini.ValueExists(section, QStringLiteral("Clave"))) {
        A.Clave = ini.ReadString(section, QStringLiteral("Clave"), QString());
        A.ArchivoClave = File;
    }
}

// A session of one's own needs a user, and a remote server needs its computer: say which
// is missing and where to give it, rather than failing later at the server.
void CheckSession(const TSessionArgs& A, bool Demo) {
    // Gathers every gap before throwing, so a DCOM session with neither user nor computer reports
    // both in one message. An empty password is not reported.
    QStringList missing;
    if (A.Usuario.trimmed().isEmpty())
        missing << QStringLiteral("el usuario (--usuario USUARIO, o Usuario en la sección [Sesion] del "
                                  "archivo de --config)");
    if (A.Protocolo == u"DCOM" && A.Servidor.trimmed().isEmpty())
        missing << QStringLiteral("el computador del servidor de aplicaciones (--servidor COMPUTADOR, o "
                                  "Servidor en la sección [Sesion])");
    if (missing.isEmpty()) return;
    throw rtl::Exception(QStringLiteral("Faltan datos de la sesión: %1.").arg(missing.join(QStringLiteral("; "))) +
                         (Demo ? QStringLiteral(" Sin opciones de sesión, varnek abre la demostración.") : QString()));
}

} // namespace

TSessionArgs ParseSessionArgs(const QStringList& Arguments, bool pDemo) {
    TSessionArgs a;
    bool session = false;
    QString config;
    // Holds the options until the file has been read, because --config may come after them:
    // "--usuario ANA --config s.ini" still ends with ANA. A repeated option is applied in order,
    // so its last value stays.
    QList<QPair<const TOption*, QString>> given;
    for (qsizetype i = 1; i < Arguments.size(); ++i) {
        QString arg = Arguments[i], value;
        const qsizetype eq = arg.indexOf(u'=');
        // Only the first "=" splits: "--filtro=A=1" gives the name "--filtro" and the value "A=1".
        // An argument without the leading dashes is never split.
        bool inlineValue = arg.startsWith(QStringLiteral("--")) && eq > 0;
        if (inlineValue) {
            value = arg.mid(eq + 1);
            arg = arg.left(eq);
        }
        // Moves i past the value when it is a separate argument, so it must be called once per
        // option.
        auto next = [&]() -> QString {
            if (inlineValue) return value;
            if (i + 1 >= Arguments.size())
                throw rtl::Exception(QStringLiteral("Falta el valor de %1").arg(arg));
            return Arguments[++i];
        };
        if (arg == QLatin1String("--config")) {
            config = next();
            session = true;
            continue;
        }
        // Tested after the "=" split, so "--clave=x" is refused too, and the message doesn't
        // repeat the value.
        if (arg == QLatin1String("--clave") || arg == QLatin1String("--password"))
            throw rtl::Exception(QStringLiteral(
                "La clave no se acepta en la línea de órdenes: désela en el archivo de "
                "configuración (Clave) o en la variable de entorno VARNEK_CLAVE"));
        const TOption* found = nullptr;
        for (const TOption& o : kOptions)
            if (arg == QLatin1String(o.Name)) found = &o;
        if (!found) throw rtl::Exception(QStringLiteral("Opción desconocida: %1").arg(arg));
        given.append({found, next()});
        // These two do not describe a session: with only --modulo or --screenshot given, the demo
        // still opens.
        if (found->Field != &TSessionArgs::Screenshot && found->Field != &TSessionArgs::Modulo)
            session = true;
    }
    if (!config.isEmpty()) ReadConfig(config, a);
    for (const auto& g : given) a.*(g.first->Field) = g.second;  // the command line wins
    // The environment counts only when the file gave no password or an empty one.
    if (a.Clave.isEmpty() && qEnvironmentVariableIsSet("VARNEK_CLAVE"))
        a.Clave = qEnvironmentVariable("VARNEK_CLAVE");
    a.Demo = pDemo && !session;
    if (!a.Demo) CheckSession(a, pDemo);
    return a;
}

// Written by hand, apart from kOptions: an option added to the table needs its line here too. It
// also lists --verificar and --version, which main handles before parsing; ParseSessionArgs would
// reject them as unknown.
QString SessionArgsHelp() {
    return QStringLiteral(
        "Uso: varnek [opciones]\n"
        "Sin opciones abre la demostración: la base de datos de ejemplo y el servidor local.\n"
        "  --config ARCHIVO        archivo INI con la sección [Sesion] (Protocolo, Alias,\n"
        "                          Servidor, Usuario, Clave, Empresa, Filtro, Version, Modulo)\n"
        "  --protocolo TEXTO       protocolo de conexión (DCOM: servidor remoto)\n"
        "  --alias TEXTO           alias de la conexión\n"
        "  --servidor TEXTO        computador del servidor de aplicaciones\n"
        "  --usuario TEXTO         usuario\n"
        "  --empresa TEXTO         código de la empresa\n"
        "  --filtro TEXTO          cadena de filtro\n"
        "  --version-cliente TEXTO versión y fecha del cliente, \"versión;fecha\"\n"
        "  --modulo RUTA           biblioteca del módulo (por omisión ../lib/varnek/libCNmTupex.so)\n"
        "  --screenshot ARCHIVO    guarda una imagen PNG de la ventana y termina\n"
        "  --verificar             revisa la instalación (módulo, servidor local, carpetas)\n"
        "  --version               muestra la versión\n"
        "La clave se toma del archivo de configuración o de la variable VARNEK_CLAVE.\n");
}
