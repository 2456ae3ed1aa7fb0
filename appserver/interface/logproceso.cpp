/*
 * Appends a run's error lines to one GN_DLOGE row and keeps the same lines in memory. Both Grabar
 * overloads end in the vector one, which formats with Linea, tries an UPDATE and inserts the row
 * only when that changed none. A caught write failure goes to FFallo, so callers must look there.
 */
#include "appserver/interface/logproceso.h"

#include "rtl/exceptions.h"

namespace interfaz {

namespace {
// User and program compare trimmed and without regard to case, as the log writer finds them.
const char* const kDonde = " WHERE COD_EMPR = ? AND RMT_LOGP = ? AND RMT_THRD = ? AND RMT_ERRO = 0"
                           " AND UPPER(TRIM(COD_USUA)) = UPPER(TRIM(?))"
                           " AND UPPER(TRIM(COD_PROG)) = UPPER(TRIM(?))";
}  // namespace

TLogProceso::TLogProceso(appserver::TDatabase& db, int16_t empresa, int32_t sesion, QString usuario, QString programa,
                         rtl::TDateTime fecProc, int32_t hilo)
    : FDb(db), FEmpresa(empresa), FSesion(sesion), FUsuario(std::move(usuario)), FPrograma(std::move(programa)),
      FFecProc(fecProc), FHilo(hilo) {}

QString TLogProceso::Linea(const QString& codigo, const QString& mensaje) {
    // The cut counts the tags and the code too: a 3-character code leaves 1012 characters for the
    // message.
    return (QStringLiteral("<b>") + codigo + QStringLiteral("</b>  ") + mensaje).left(1024);
}

void TLogProceso::Grabar(const QString& codigo, const QString& mensaje) { Grabar({{codigo, mensaje}}); }

void TLogProceso::Grabar(const std::vector<std::pair<QString, QString>>& lineas) {
    // Without this, an empty list would append a bare line break to the stored text.
    if (lineas.empty()) return;
    QString texto;
    for (const auto& [codigo, mensaje] : lineas) {
        const QString linea = Linea(codigo, mensaje);
        FLineas << linea;
        if (!texto.isEmpty()) texto += QStringLiteral("\r\n");
        texto += linea;
    }
    // Same order as the markers of kDonde, since values bind by position; change both together.
    const std::vector<rtl::Variant> clave{FEmpresa, FSesion, FHilo, FUsuario, FPrograma};
    try {
        // The database appends to the text as stored at that moment, so a line another writer
        // appended meanwhile is kept, before these.
        appserver::TTransaction tr(FDb, true);
        // The leading break separates these lines from the stored text; the INSERT below uses
        // texto without it.
        std::vector<rtl::Variant> v{QStringLiteral("\r\n") + texto};
        v.insert(v.end(), clave.begin(), clave.end());
        if (FDb.Exec(QStringLiteral("UPDATE GN_DLOGE SET TXT_ERRO = COALESCE(TXT_ERRO, '') || ?") + kDonde, v)
                .numRowsAffected() == 0)
            FDb.Exec("INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP,"
                     " COD_USUA, COD_PROG, FEC_PROC, RMT_THRD, RMT_ERRO, TXT_ERRO)"
                     " VALUES (?, ?, 'A', ?, ?, ?, ?, ?, ?, 0, ?)",
                     {FUsuario, rtl::Now(), FEmpresa, FSesion, FUsuario, FPrograma, FFecProc, FHilo, texto});
        tr.Commit();
    } catch (const rtl::Exception& e) {
        // Later failures don't replace the first one.
        if (FFallo.isEmpty()) FFallo = e.Message();
    }
}

}  // namespace interfaz
