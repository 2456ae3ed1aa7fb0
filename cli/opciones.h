#pragma once
// The options of varnek-interfaz: the session exactly as varnek takes it (settings file,
// options, the password only from the file or VARNEK_CLAVE), plus what the run needs.
#include "hostapp/sessionargs.h"

#include <QString>
#include <QStringList>

struct TOpcionesInterfaz {
    TSessionArgs Sesion;
    int Interfaz = -1;      // 0 Clientes, 1 Proveedores, 2 Terceros, 3 Movimiento Contable
    QString Fecha;          // as given; empty: the last day of the server's month
    QString Consecutivo;    // Movimiento Contable only
    QString Salida;         // folder of the error document and the reports
    bool DryRun = false;    // pre-check only, nothing is sent
    bool Historial = false; // list the record of sends
    QString Desde, Hasta;   // the record's days, either end open when empty
    QString Maximo;         // rows of the record; 20 when empty
    bool Ayuda = false;
    bool Version = false;
};

/// The interface of a name (any letter case) or of its number 0..3; -1 when neither.
int IndiceInterfaz(const QString& Texto);

/// Reads the arguments (Arguments[0] is the program); throws rtl::Exception with a Spanish
/// message on bad input.
TOpcionesInterfaz LeerOpciones(const QStringList& Arguments);

/// The text of --help.
QString AyudaInterfaz();
