// The run's GN_DLOGE row: one row per key (RMT_ERRO 0), created with the first line, its text
// the stored text, CR LF and each later line.
//
// A line is appended by the database itself, in one statement that reads the row as it is
// stored at that moment: lines another writer appended meanwhile stay before it, and the
// module never reads or sends the lines written before. Rewriting a growing text still costs
// the database the text's size, so once a row's text is long the lines are grouped: they wait
// until they add a quarter of the stored text or are kLineaEsperaMs old, and go in one append.
// What a reader sees is always the text up to some line; CerrarLog, InicLog, the clean-up,
// the error report, another key and the module freed write what waits.
#include "library/UGnLibre.h"

#include "rtl/exceptions.h"
#include "rtl/text.h"

#include <QSqlQuery>
#include <QTimer>
#include <chrono>
#include <map>
#include <optional>
#include <tuple>

namespace {

// Below this many characters a row's lines are written one by one; above it they are grouped.
constexpr qsizetype kTextoCorto = 16 * 1024;
// A group is written when it holds this share of the stored text (one part in kParteDelTexto),
// so the rewrites cost in all a few times the text's final size.
constexpr qsizetype kParteDelTexto = 4;
// The longest a line waits while the program runs its events or writes more lines.
constexpr int kLineaEsperaMs = 500;

// The row held by its exact key values, once the log query found it: the table's key.
const QString kClave =
    QStringLiteral(" WHERE COD_EMPR = :PSM_COD_EMPR AND RMT_LOGP = :PIN_RMT_LOGP AND COD_USUA = :PST_USUA_FILA"
                   " AND COD_PROG = :PST_PROG_FILA AND RMT_THRD = :PIN_RMT_THRD");
// The stored text followed by the parameter (CR LF and the waiting lines), in each dialect;
// SQL Server appends in place, which it cannot do to a missing text: that row is left to
// the rewrite of the whole text.
const QString kAnexar = QStringLiteral("UPDATE GN_DLOGE SET "
                                       "{IF MSSQL}TXT_ERRO.WRITE(:PST_TXT_ERRO, NULL, 0){fi}"
                                       "{IF ORA}TXT_ERRO = TXT_ERRO || :PST_TXT_ERRO{fi}"
                                       "{IF PG}TXT_ERRO = COALESCE(TXT_ERRO, '') || :PST_TXT_ERRO{fi}"
                                       "{IF SQLITE}TXT_ERRO = COALESCE(TXT_ERRO, '') || :PST_TXT_ERRO{fi}") +
                        kClave + QStringLiteral(" AND RMT_ERRO = 0{IF MSSQL} AND TXT_ERRO IS NOT NULL{fi}");

// Lines an earlier version wrote as rows of their own: copies of their row's audit values,
// numbered 1, 2, ... under its key.
const QString kFilasPartidas = QStringLiteral(
    "SELECT p.COD_EMPR, p.RMT_LOGP, p.COD_USUA, p.COD_PROG, p.RMT_THRD, p.RMT_ERRO, p.TXT_ERRO FROM GN_DLOGE p"
    " WHERE p.RMT_ERRO > 0 AND EXISTS (SELECT 1 FROM GN_DLOGE f WHERE f.COD_EMPR = p.COD_EMPR"
    " AND f.RMT_LOGP = p.RMT_LOGP AND f.COD_USUA = p.COD_USUA AND f.COD_PROG = p.COD_PROG"
    " AND f.RMT_THRD = p.RMT_THRD AND f.RMT_ERRO = 0 AND f.ACT_USUA = p.ACT_USUA AND f.ACT_HORA = p.ACT_HORA"
    " AND f.ACT_ESTA = p.ACT_ESTA AND f.FEC_PROC = p.FEC_PROC)"
    " ORDER BY p.COD_EMPR, p.RMT_LOGP, p.COD_USUA, p.COD_PROG, p.RMT_THRD, p.RMT_ERRO");
const QString kBorrarPartida =
    QStringLiteral("DELETE FROM GN_DLOGE") + kClave + QStringLiteral(" AND RMT_ERRO = :PIN_RMT_ERRO");

const QString kCRLF = QStringLiteral("\r\n");

// An empty code is stored as an empty text, never as a missing value.
QString Texto(const QString& s) { return s.isNull() ? QStringLiteral("") : s; }

qint64 AhoraMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

db::TParam& Nuevo(db::TParams& p, db::TFieldType t, const char* n) {
    return p.CreateParam(t, QString::fromLatin1(n), db::TParamType::ptInput);
}

db::TParams ClaveExacta(int16_t Empresa, int32_t Sesion, const QString& Usuario, const QString& Programa,
                        int32_t Hilo) {
    using T = db::TFieldType;
    db::TParams p;
    Nuevo(p, T::ftSmallint, "PSM_COD_EMPR").SetAsSmallInt(Empresa);
    Nuevo(p, T::ftInteger, "PIN_RMT_LOGP").SetAsInteger(Sesion);
    Nuevo(p, T::ftString, "PST_USUA_FILA").SetAsString(Usuario);
    Nuevo(p, T::ftString, "PST_PROG_FILA").SetAsString(Programa);
    Nuevo(p, T::ftInteger, "PIN_RMT_THRD").SetAsInteger(Hilo);
    return p;
}

// Appends Texto (CR LF and lines) to the row of the exact key; the rows it reached.
int AnexarEnLaBase(db::TSQLConnection& Cnx, db::TParams Clave, const QString& Texto) {
    Nuevo(Clave, db::TFieldType::ftString, "PST_TXT_ERRO").SetAsString(Texto);
    return Cnx.ExecSQL(kAnexar, Clave);
}

}  // namespace

db::TParams TDtmGnLibre::TFilaDelLog::Parametros() const {
    return ClaveExacta(Empresa, Sesion, UsuarioFila, ProgramaFila, Hilo);
}

bool TDtmGnLibre::TFilaDelLog::Es(int16_t E, int32_t S, const QString& U, const QString& P, int32_t H) const {
    return Conocida && Empresa == E && Sesion == S && Usuario == U && Programa == P && Hilo == H;
}

void TDtmGnLibre::AnexarAlLog(const QString& Linea) {
    try {
        if (QryInsGnDloge->State() == db::TDataSetState::dsEdit ||
            QryInsGnDloge->State() == db::TDataSetState::dsInsert)
            QryInsGnDloge->Cancel();
        db::TSQLConnection* cnx = QryInsGnDloge->Connection();
        if (!cnx) throw rtl::EDatabaseError(QStringLiteral("La consulta QryInsGnDloge no tiene conexión"));
        UnirFilasPartidas(*cnx);
        const QString usuario = rtl::UpperCase(rtl::Trim(gStCodUsua));
        const QString programa = rtl::UpperCase(rtl::Trim(gStCodProg));
        if (!FFilaLog.Es(gSmCodigoEmpresa, gInRmtLogP, usuario, programa, gInRmtThrd)) {
            EscribirEspera();  // the lines of the key logged before
            FFilaLog = TFilaDelLog{};
            FFilaLog.Conocida = true;
            FFilaLog.Empresa = gSmCodigoEmpresa;
            FFilaLog.Sesion = gInRmtLogP;
            FFilaLog.Usuario = usuario;
            FFilaLog.Programa = programa;
            FFilaLog.Hilo = gInRmtThrd;
        }
        TFilaDelLog& f = FFilaLog;
        const qsizetype antes = f.Espera.size();
        const qint64 ahora = AhoraMs();
        if (f.Espera.isEmpty()) f.EsperaDesde = ahora;
        f.Espera += kCRLF + Linea;
        // Oracle binds a text of at most 4,000 bytes into a statement: one line at a time there.
        const bool agrupar = f.Existe && f.Largo >= kTextoCorto && f.Espera.size() * kParteDelTexto < f.Largo &&
                             ahora - f.EsperaDesde < kLineaEsperaMs && cnx->DriverId() != u"ORA";
        if (agrupar) {
            if (!FTemporizadorLog) {
                FTemporizadorLog = std::make_unique<QTimer>();
                FTemporizadorLog->setSingleShot(true);
                QObject::connect(FTemporizadorLog.get(), &QTimer::timeout, this, [this] { EscribirEsperaSinFallar(); });
            }
            if (!FTemporizadorLog->isActive()) FTemporizadorLog->start(kLineaEsperaMs);
            return;
        }
        try {
            EscribirEspera();
        } catch (...) {
            // This line is refused with the error; the lines written before it keep waiting.
            if (f.Espera.size() > antes) f.Espera.truncate(antes);
            throw;
        }
    } catch (const rtl::Exception& e) {
        throw rtl::EDatabaseError(QStringLiteral("Error GrabarLog: ") + e.Message());
    }
}

void TDtmGnLibre::BuscarFilaDelLog() {
    TFilaDelLog& f = FFilaLog;
    ReConsultar(QryInsGnDloge,
                {rtl::Variant(f.Empresa), rtl::Variant(f.Sesion), rtl::Variant(f.Usuario), rtl::Variant(f.Programa),
                 rtl::Variant(f.Hilo)},
                true);
    // The key's row is the one numbered 0; rows of other numbers are no part of it.
    const db::TField* erro = QryInsGnDloge->FieldByName(QStringLiteral("RMT_ERRO"));
    QryInsGnDloge->First();
    while (!QryInsGnDloge->Eof() && erro->AsInteger() != 0)
        QryInsGnDloge->Next();
    f.Existe = !QryInsGnDloge->Eof();
    if (!f.Existe) return;
    auto campo = [this](const char* n) { return QryInsGnDloge->FieldByName(QString::fromLatin1(n)); };
    f.UsuarioFila = campo("COD_USUA")->AsString();
    f.ProgramaFila = campo("COD_PROG")->AsString();
    f.Largo = campo("TXT_ERRO")->AsString().size();
}

void TDtmGnLibre::CrearFilaDelLog(const QString& Texto_) {
    // QryInsGnDloge is open on the run's key (BuscarFilaDelLog) and holds no row numbered 0.
    auto campo = [this](const char* n) { return QryInsGnDloge->FieldByName(QString::fromLatin1(n)); };
    QryInsGnDloge->Append();
    campo("ACT_USUA")->SetAsString(Texto(gStCodUsua));
    campo("ACT_HORA")->SetAsDateTime(rtl::Now());
    campo("ACT_ESTA")->SetAsString(QStringLiteral("A"));
    campo("COD_EMPR")->SetAsInteger(FFilaLog.Empresa);
    campo("RMT_LOGP")->SetAsInteger(FFilaLog.Sesion);
    campo("COD_USUA")->SetAsString(Texto(gStCodUsua));
    campo("COD_PROG")->SetAsString(Texto(gStCodProg));
    campo("FEC_PROC")->SetAsDateTime(rtl::TDateTime(gDtFecProc));
    campo("RMT_THRD")->SetAsInteger(FFilaLog.Hilo);
    campo("RMT_ERRO")->SetAsInteger(0);
    campo("TXT_ERRO")->SetAsString(Texto_);
    QryInsGnDloge->Post();
    db::TSQLConnection* cnx = QryInsGnDloge->Connection();
    if (cnx->DriverId() == u"ORA") {
        try {
            cnx->ExecSQL(QStringLiteral("COMMIT"));
        } catch (const std::exception&) {
            // The row stands posted; a refused commit must not hide the error being logged.
        }
    }
    QryInsGnDloge->Refresh();
}

void TDtmGnLibre::EscribirEspera() {
    TFilaDelLog& f = FFilaLog;
    if (!f.Conocida || f.Espera.isEmpty()) return;
    db::TSQLConnection* cnx = QryInsGnDloge->Connection();
    if (!cnx) throw rtl::EDatabaseError(QStringLiteral("La consulta QryInsGnDloge no tiene conexión"));
    if (QryInsGnDloge->State() == db::TDataSetState::dsEdit || QryInsGnDloge->State() == db::TDataSetState::dsInsert)
        QryInsGnDloge->Cancel();
    if (FTemporizadorLog) FTemporizadorLog->stop();
    try {
        // The row as known, else read again (gone since: created anew with the waiting lines).
        bool escrita = f.Existe && AnexarEnLaBase(*cnx, f.Parametros(), f.Espera) != 0;
        if (!escrita) {
            BuscarFilaDelLog();
            if (!f.Existe) {
                try {
                    CrearFilaDelLog(f.Espera.mid(kCRLF.size()));
                    escrita = true;
                } catch (const rtl::Exception&) {
                    // Another writer created it first: the lines go after its text.
                    QryInsGnDloge->Cancel();
                    BuscarFilaDelLog();
                    if (!f.Existe) throw;
                }
            }
            if (!escrita) escrita = AnexarEnLaBase(*cnx, f.Parametros(), f.Espera) != 0;
            if (!escrita) {
                // A row the append cannot extend (SQL Server, a missing text): the whole text.
                db::TField* texto = QryInsGnDloge->FieldByName(QStringLiteral("TXT_ERRO"));
                QryInsGnDloge->Edit();
                texto->SetAsString(texto->AsString() + f.Espera);
                QryInsGnDloge->Post();
            }
        }
        f.Espera.clear();
        f.EsperaDesde = 0;
        // The log query shows the row as it is stored now.
        BuscarFilaDelLog();
    } catch (...) {
        f.Existe = false;  // read again on the next write
        throw;
    }
}

bool TDtmGnLibre::EscribirEsperaSinFallar() noexcept {
    try {
        EscribirEspera();
        return true;
    } catch (...) {
        return false;  // the lines keep waiting for the next write
    }
}

void TDtmGnLibre::UnirFilasPartidas(db::TSQLConnection& Cnx) {
    if (FConexionesUnidas.contains(&Cnx)) return;
    FConexionesUnidas.removeAll(nullptr);
    FConexionesUnidas << &Cnx;
    using TClave = std::tuple<int16_t, int32_t, QString, QString, int32_t>;
    std::map<TClave, std::vector<std::pair<int32_t, QString>>> filas;
    const auto leer = [&] {
        filas.clear();
        QSqlQuery q = Cnx.Execute(kFilasPartidas, nullptr, true, QStringLiteral("GrabarLog"));
        while (q.next())
            filas[{int16_t(q.value(0).toInt()), q.value(1).toInt(), q.value(2).toString(), q.value(3).toString(),
                   q.value(4).toInt()}]
                .emplace_back(q.value(5).toInt(), q.value(6).toString());
    };
    try {
        leer();
        if (filas.empty()) return;  // the usual case: no write, no lock
        // Read again under the write lock, so the rows folded are the rows deleted.
        db::TSQLTransaction tr(Cnx, true, true);
        leer();
        for (const auto& [k, lineas] : filas) {
            const db::TParams clave =
                ClaveExacta(std::get<0>(k), std::get<1>(k), std::get<2>(k), std::get<3>(k), std::get<4>(k));
            QString texto;
            for (const auto& [n, t] : lineas)
                texto += kCRLF + t;
            AnexarEnLaBase(Cnx, clave, texto);
            for (const auto& [n, t] : lineas) {
                db::TParams p = clave;
                Nuevo(p, db::TFieldType::ftInteger, "PIN_RMT_ERRO").SetAsInteger(n);
                Cnx.ExecSQL(kBorrarPartida, p);
            }
        }
        tr.Commit();
    } catch (const rtl::Exception&) {
        // Left as they are (no log table on this connection, say): the report still reads
        // them in order, and the next module to start folds them.
    }
}
