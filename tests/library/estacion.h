#pragma once
// Workstation settings and a drive root for one test; both are restored afterwards.
#include "rtl/paths.h"
#include "rtl/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

struct EstacionDePrueba {
    rtl::TFormatSettings Anterior = rtl::FormatSettings();
    QTemporaryDir Raiz;

    explicit EstacionDePrueba(QChar decimal = u'.') {
        rtl::TFormatSettings& s = rtl::FormatSettings();
        s.DecimalSeparator = decimal;
        s.ThousandSeparator = decimal == u',' ? u'.' : u',';
        s.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
        s.DateSeparator = u'/';
        s.TimeSeparator = u':';
        rtl::SetDriveRoot(Raiz.path());
    }
    ~EstacionDePrueba() {
        rtl::FormatSettings() = Anterior;
        rtl::SetDriveRoot(QString());
    }
    /// Writes a file below the drive root (relative path with '/').
    void Escribir(const QString& relativo, const QByteArray& texto) {
        const QString ruta = Raiz.path() + u'/' + relativo;
        QDir().mkpath(ruta.left(ruta.lastIndexOf(u'/')));
        QFile f(ruta);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(texto);
    }
};
