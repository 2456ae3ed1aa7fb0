#include "screen/documentoerrores.h"

#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

namespace {

// The text is already decoded: whatever encoding its declaration named, the bytes written
// are UTF-8, and the declaration must say so for a reader to take them as such (a packet
// without one reads as the code page); a text without a declaration gets the packet's own.
QByteArray ComoUtf8(const QString& Texto) {
    static const QRegularExpression declaracion(QStringLiteral(R"(^(\s*<\?xml\b)([^?]*)(\?>))"));
    static const QRegularExpression codificacion(QStringLiteral(R"(\s+encoding\s*=\s*("[^"]*"|'[^']*'))"));
    const QRegularExpressionMatch m = declaracion.match(Texto);
    if (!m.hasMatch())
        return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>  ") + Texto.toUtf8();
    QString atributos = m.captured(2);
    atributos.remove(codificacion);
    // encoding goes right after version, as the declaration's grammar orders them.
    static const QRegularExpression version(QStringLiteral(R"(^(\s+version\s*=\s*("[^"]*"|'[^']*')))"));
    const QRegularExpressionMatch v = version.match(atributos);
    const qsizetype en = v.hasMatch() ? v.capturedEnd(1) : 0;
    atributos.insert(en, QStringLiteral(" encoding=\"UTF-8\""));
    return (m.captured(1) + atributos + m.captured(3) + Texto.mid(m.capturedEnd(0))).toUtf8();
}

QString Candidato(const QString& Ruta, int n) {
    if (n == 1) return Ruta;
    const QFileInfo i(Ruta);
    return i.dir().filePath(QStringLiteral("%1-%2.%3").arg(i.completeBaseName()).arg(n).arg(i.suffix()));
}

[[noreturn]] void NoSeGuarda(const QString& Carpeta, const QString& Razon) {
    throw rtl::EInOutError(
        QStringLiteral("No se pudo guardar el documento de errores de Siesa en la carpeta %1: %2")
            .arg(QDir::toNativeSeparators(Carpeta), Razon),
        5);
}

} // namespace

QString NombreDocumentoErrores(rtl::TDateTime pDtInstante) {
    return QStringLiteral("C:\\varnek\\garh\\nm\\wrk\\VNmCTupex") +
           rtl::FormatDateTime(QStringLiteral("yyyymmddhhm"), pDtInstante) + QStringLiteral(".xml");
}

QString GuardarDocumentoErrores(const QString& pStNombre, const QString& pStTexto) {
    const QString ruta = rtl::MapPath(pStNombre);
    const QString carpeta = QFileInfo(ruta).absolutePath();
    if (!QFileInfo(carpeta).isDir()) NoSeGuarda(carpeta, QStringLiteral("la carpeta no existe"));

    QTemporaryFile temporal(QDir(carpeta).filePath(QStringLiteral(".VNmCTupex-XXXXXX.tmp")));
    if (!temporal.open()) NoSeGuarda(carpeta, QStringLiteral("no se puede escribir en ella"));
    const QByteArray bytes = ComoUtf8(pStTexto);
    if (temporal.write(bytes) != bytes.size() || !temporal.flush())
        NoSeGuarda(carpeta, QStringLiteral("no se pudo escribir el documento completo"));
    temporal.close();
    // The rename never replaces a file: a name taken in the meantime moves on to the next.
    for (int n = 1; n < 1000; ++n) {
        const QString destino = Candidato(ruta, n);
        if (QFileInfo::exists(destino)) continue;
        if (temporal.rename(destino)) {
            temporal.setAutoRemove(false);
            QFile::setPermissions(destino, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                               QFile::ReadOther);
            return destino;
        }
        if (!QFileInfo::exists(destino)) NoSeGuarda(carpeta, QStringLiteral("no se pudo dar su nombre al documento"));
    }
    NoSeGuarda(carpeta, QStringLiteral("no queda un nombre libre para el documento de este minuto"));
}
