#pragma once
// The eight session texts the host hands to the module at load, from the command line or
// from a settings file (the password only from the file or the environment, never from the
// command line, where other users of the computer could read it).
#include <QString>
#include <QStringList>

struct TSessionArgs {
    QString Protocolo;
    QString AliasCnx;
    QString Servidor;
    QString Usuario;
    QString Clave;
    QString Empresa;
    QString Filtro;
    QString Version;  // "version;date"

    QString ArchivoClave;  // the settings file the password was read from, if any

    QString Modulo;      // path of the module library
    QString Screenshot;  // save a picture of the window there and exit
    bool Demo = false;   // no session given: the embedded default
};

/// Reads the arguments; throws rtl::Exception with a clear message on bad input.
/// Options: --config FILE (INI, section [Sesion]: Protocolo, Alias, Servidor, Usuario, Clave,
/// Empresa, Filtro, Version, Modulo), --protocolo, --alias, --servidor, --usuario, --empresa,
/// --filtro, --version-cliente, --modulo, --screenshot FILE. The password may also come from
/// the environment variable VARNEK_CLAVE.
/// Without session options varnek opens the demo; a program that has none (pDemo false)
/// asks for the session instead.
TSessionArgs ParseSessionArgs(const QStringList& Arguments, bool pDemo = true);

/// The text of --help.
QString SessionArgsHelp();
