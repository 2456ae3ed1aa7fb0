#pragma once
// varnek --verificar: checks an installation without a display and without a session: the
// user's folders, the module and its entry points, the local application server, the database
// drivers. One line per check; the exit code says whether all passed.
#include <QString>
#include <QTextStream>

/// Runs every check, writes one line per check to Out; returns 0 when all passed, else 1.
/// Modulo is the module to check (empty: the default one). Needs a QCoreApplication (paths are
/// found from the executable's folder).
int VerificarInstalacion(QTextStream& Out, const QString& Modulo = QString());
