// The run's GN_DLOGE row: created with the first line, its text the lines joined by CR LF.
//
// Rewriting a growing text on every line would make a run's log cost grow with the square
// of its lines (the database rewrites the whole value on each update). So a line after the
// first is inserted as a row of its own under the same key, RMT_ERRO 1, 2, ... in order, one
// insert that costs the same however many lines came before; those rows are folded into the
// text of the row (RMT_ERRO 0) and deleted, in one transaction, whenever they hold as many
// lines as the text does (so the folds cost, in all, about twice the log's size), and when
// the run's log is done with: another key logged, InicLog, CerrarLog, the error report, the
// module freed. Read by key in RMT_ERRO order, the rows always give the run's lines in order.
#include "library/UGnLibre.h"

#include "rtl/exceptions.h"
#include "rtl/text.h"

#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <optional>

namespace {

// The run's rows as the log query finds them (user and program trimmed, without regard to
// case), and once the row is known, by the exact values it holds: the table's key, so each
// statement reaches its rows through the key's index however many the run has.
const QString kBuscar = QStringLiteral(
    " WHERE COD_EMPR = :PSM_COD_EMPR AND RMT_LOGP = :PIN_RMT_LOGP"
    " AND UPPER(LTRIM(RTRIM(COD_USUA))) = UPPER(RTRIM(LTRIM(:PST_COD_USUA)))"
    " AND UPPER(LTRIM(RTRIM(COD_PROG))) = UPPER(RTRIM(LTRIM(:PST_COD_PROG))) AND RMT_THRD = :PIN_RMT_THRD");
const QString kClave = QStringLiteral(
    " WHERE COD_EMPR = :PSM_COD_EMPR AND RMT_LOGP = :PIN_RMT_LOGP AND COD_USUA = :PST_USUA_FILA"
    " AND COD_PROG = :PST_PROG_FILA AND RMT_THRD = :PIN_RMT_THRD");
const QString kLeerClave =
    QStringLiteral("SELECT COD_USUA, COD_PROG FROM GN_DLOGE") + kBuscar + QStringLiteral(" AND RMT_ERRO = 0");

// A waiting line: a copy of the row's key and audit values with its own number and text;
// nothing is inserted when the row is gone. Prepared once and kept: values in this order.
const QString kAnexarEnCola = QStringLiteral(
    "INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, FEC_PROC,"
    " RMT_ERRO, RMT_THRD, TXT_ERRO) SELECT ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG,"
    " FEC_PROC, CAST(? AS INTEGER), RMT_THRD, ? FROM GN_DLOGE WHERE COD_EMPR = ? AND RMT_LOGP = ?"
    " AND COD_USUA = ? AND COD_PROG = ? AND RMT_THRD = ? AND RMT_ERRO = 0");
const QString kLeerCola =
    QStringLiteral("SELECT TXT_ERRO FROM GN_DLOGE") + kClave + QStringLiteral(" AND RMT_ERRO > 0 ORDER BY RMT_ERRO");
const QString kBorrarCola = QStringLiteral("DELETE FROM GN_DLOGE") + kClave + QStringLiteral(" AND RMT_ERRO > 0");
// The row's text, CR LF and the new text, in each dialect.
const QString kAnexarAlTexto =
    QStringLiteral("UPDATE GN_DLOGE SET TXT_ERRO = "
                   "{IF MSSQL}CAST(TXT_ERRO AS NVARCHAR(MAX)) + CHAR(13) + CHAR(10) + {fi}"
                   "{IF ORA}TXT_ERRO || CHR(13) || CHR(10) || {fi}"
                   "{IF PG}TXT_ERRO || CHR(13) || CHR(10) || {fi}"
                   "{IF SQLITE}TXT_ERRO || CHAR(13, 10) || {fi}:PST_TXT_ERRO") +
    kClave + QStringLiteral(" AND RMT_ERRO = 0");
// A waiting line left without its row (the row alone was deleted) takes the row's place.
const QString kAscenderCola = QStringLiteral("UPDATE GN_DLOGE SET RMT_ERRO = 0") + kBuscar +
                              QStringLiteral(" AND RMT_ERRO = :PIN_RMT_ERRO");

// An empty code is stored as an empty text, never as a missing value.
QString Texto(const QString& s) { return s.isNull() ? QStringLiteral("") : s; }

void SinCommitEnOracle(db::TSQLConnection* cnx) {
    if (cnx->DriverId() != u"ORA") return;
    try {
        cnx->ExecSQL(QStringLiteral("COMMIT"));
    } catch (const std::exception&) {
    }
}

} // namespace

db::TParams TDtmGnLibre::TFilaDelLog::Parametros() const {
    db::TParams p;
    auto nuevo = [&p](db::TFieldType t, const char* n) -> db::TParam& {
        return p.CreateParam(t, QString::fromLatin1(n), db::TParamType::ptInput);
    };
    nuevo(db::TFieldType::ftSmallint, "PSM_COD_EMPR").SetAsSmallInt(Empresa);
    nuevo(db::TFieldType::ftInteger, "PIN_RMT_LOGP").SetAsInteger(Sesion);
    nuevo(db::TFieldType::ftString, "PST_COD_USUA").SetAsString(Usuario);
    nuevo(db::TFieldType::ftString, "PST_COD_PROG").SetAsString(Programa);
    nuevo(db::TFieldType::ftInteger, "PIN_RMT_THRD").SetAsInteger(Hilo);
    nuevo(db::TFieldType::ftString, "PST_USUA_FILA").SetAsString(UsuarioFila);
    nuevo(db::TFieldType::ftString, "PST_PROG_FILA").SetAsString(ProgramaFila);
    return p;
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
        const QString usuario = rtl::UpperCase(rtl::Trim(gStCodUsua));
        const QString programa = rtl::UpperCase(rtl::Trim(gStCodProg));
        if (!FFilaLog.Es(gSmCodigoEmpresa, gInRmtLogP, usuario, programa, gInRmtThrd)) {
            ConsolidarLog();
            BuscarFilaDelLog(usuario, programa);
        }
        for (int intento = 0; intento < 2; ++intento) {
            if (!FFilaLog.Existe) return CrearFilaDelLog(Linea);
            if (InsertarEnCola(*cnx, Linea) != 0) break;
            BuscarFilaDelLog(usuario, programa);  // the row went (a clean-up): start it again
        }
        SinCommitEnOracle(cnx);
        ++FFilaLog.LineasCola;
        ++FFilaLog.SiguienteErro;
        if (FFilaLog.LineasCola >= FFilaLog.LineasFila) ConsolidarLog();
    } catch (const rtl::Exception& e) {
        FFilaLog.Conocida = false;
        throw rtl::EDatabaseError(QStringLiteral("Error GrabarLog: ") + e.Message());
    }
}

int TDtmGnLibre::InsertarEnCola(db::TSQLConnection& Cnx, const QString& Linea) {
    using T = db::TFieldType;
    const db::TSQLDialect& d = Cnx.Dialect();
    const TFilaDelLog& f = FFilaLog;
    const QVariant valores[] = {d.ToDatabase(rtl::Variant(f.SiguienteErro), T::ftInteger),
                                d.ToDatabase(rtl::Variant(Linea), T::ftString),
                                d.ToDatabase(rtl::Variant(f.Empresa), T::ftSmallint),
                                d.ToDatabase(rtl::Variant(f.Sesion), T::ftInteger),
                                d.ToDatabase(rtl::Variant(f.UsuarioFila), T::ftString),
                                d.ToDatabase(rtl::Variant(f.ProgramaFila), T::ftString),
                                d.ToDatabase(rtl::Variant(f.Hilo), T::ftInteger)};
    // A statement kept from a connection that was closed since fails once: prepared again.
    for (int intento = 0;; ++intento) {
        if (!FColaPreparada || FColaConexion != &Cnx) {
            FColaPreparada = std::make_shared<QSqlQuery>(Cnx.Connection());
            FColaConexion = &Cnx;
            if (!FColaPreparada->prepare(kAnexarEnCola)) {
                const QSqlError e = FColaPreparada->lastError();
                FColaPreparada.reset();
                Cnx.RaiseError(QStringLiteral("Error al preparar la sentencia"), e, kAnexarEnCola,
                               QStringLiteral("GrabarLog"));
            }
        }
        QSqlQuery& q = *FColaPreparada;
        for (int i = 0; i < int(std::size(valores)); ++i) q.bindValue(i, valores[i]);
        if (q.exec()) {
            const int filas = q.numRowsAffected();
            q.finish();
            return filas;
        }
        const QSqlError e = q.lastError();
        FColaPreparada.reset();
        if (intento > 0)
            Cnx.RaiseError(QStringLiteral("Error al ejecutar la sentencia"), e, kAnexarEnCola,
                           QStringLiteral("GrabarLog"));
    }
}

void TDtmGnLibre::BuscarFilaDelLog(const QString& Usuario, const QString& Programa) {
    FFilaLog = TFilaDelLog{};
    ReConsultar(QryInsGnDloge,
                {rtl::Variant(gSmCodigoEmpresa), rtl::Variant(gInRmtLogP), rtl::Variant(Usuario),
                 rtl::Variant(Programa), rtl::Variant(gInRmtThrd)},
                true);
    TFilaDelLog f;
    f.Empresa = gSmCodigoEmpresa;
    f.Sesion = gInRmtLogP;
    f.Usuario = Usuario;
    f.Programa = Programa;
    f.Hilo = gInRmtThrd;
    int32_t primeraEnCola = 0;
    const db::TField* erro = QryInsGnDloge->FieldByName(QStringLiteral("RMT_ERRO"));
    const db::TField* texto = QryInsGnDloge->FieldByName(QStringLiteral("TXT_ERRO"));
    for (QryInsGnDloge->First(); !QryInsGnDloge->Eof(); QryInsGnDloge->Next()) {
        const int32_t n = erro->AsInteger();
        if (n == 0) {
            f.Existe = true;
            f.LineasFila = texto->AsString().count(QStringLiteral("\r\n")) + 1;
        } else if (n > 0) {
            ++f.LineasCola;
            if (!primeraEnCola || n < primeraEnCola) primeraEnCola = n;
            f.SiguienteErro = std::max(f.SiguienteErro, n + 1);
        }
    }
    if (!f.Existe && primeraEnCola) {
        db::TParams p = f.Parametros();
        p.CreateParam(db::TFieldType::ftInteger, QStringLiteral("PIN_RMT_ERRO"), db::TParamType::ptInput)
            .SetAsInteger(primeraEnCola);
        QryInsGnDloge->Connection()->ExecSQL(kAscenderCola, p);
        f.Existe = true;
        f.LineasFila = 1;
        --f.LineasCola;
    }
    if (f.Existe) {
        const db::TParams p = f.Parametros();
        QSqlQuery q = QryInsGnDloge->Connection()->Execute(kLeerClave, &p, true, QStringLiteral("GrabarLog"));
        if (q.next()) {
            f.UsuarioFila = q.value(0).toString();
            f.ProgramaFila = q.value(1).toString();
        }
    }
    f.Conocida = true;
    FFilaLog = f;
}

void TDtmGnLibre::CrearFilaDelLog(const QString& Linea) {
    // QryInsGnDloge is open on the run's key (BuscarFilaDelLog) and holds no row.
    auto campo = [this](const char* n) { return QryInsGnDloge->FieldByName(QString::fromLatin1(n)); };
    QryInsGnDloge->Append();
    campo("ACT_USUA")->SetAsString(Texto(gStCodUsua));
    campo("ACT_HORA")->SetAsDateTime(rtl::Now());
    campo("ACT_ESTA")->SetAsString(QStringLiteral("A"));
    campo("COD_EMPR")->SetAsInteger(gSmCodigoEmpresa);
    campo("RMT_LOGP")->SetAsInteger(gInRmtLogP);
    campo("COD_USUA")->SetAsString(Texto(gStCodUsua));
    campo("COD_PROG")->SetAsString(Texto(gStCodProg));
    campo("FEC_PROC")->SetAsDateTime(rtl::TDateTime(gDtFecProc));
    campo("RMT_THRD")->SetAsInteger(gInRmtThrd);
    campo("RMT_ERRO")->SetAsInteger(0);
    campo("TXT_ERRO")->SetAsString(Linea);
    QryInsGnDloge->Post();
    SinCommitEnOracle(QryInsGnDloge->Connection());
    QryInsGnDloge->Refresh();
    FFilaLog.Existe = true;
    FFilaLog.UsuarioFila = Texto(gStCodUsua);
    FFilaLog.ProgramaFila = Texto(gStCodProg);
    FFilaLog.LineasFila = 1;
    FFilaLog.LineasCola = 0;
    FFilaLog.SiguienteErro = 1;
}

void TDtmGnLibre::ConsolidarLog() {
    if (!FFilaLog.Conocida || FFilaLog.LineasCola == 0) return;
    db::TSQLConnection* cnx = QryInsGnDloge->Connection();
    if (!cnx) return;
    const db::TParams clave = FFilaLog.Parametros();
    // Inside the caller's transaction when the connection is in one, else in one of its own.
    std::optional<db::TSQLTransaction> tr;
    if (!cnx->InTransaction()) tr.emplace(*cnx);
    QStringList lineas;
    {
        QSqlQuery q = cnx->Execute(kLeerCola, &clave, true, QStringLiteral("GrabarLog"));
        while (q.next()) lineas << q.value(0).toString();
    }
    if (!lineas.isEmpty()) {
        db::TParams p = clave;
        p.CreateParam(db::TFieldType::ftString, QStringLiteral("PST_TXT_ERRO"), db::TParamType::ptInput)
            .SetAsString(lineas.join(QStringLiteral("\r\n")));
        if (cnx->ExecSQL(kAnexarAlTexto, p) == 0) {
            FFilaLog.Conocida = false;  // the row went meanwhile: the waiting lines stay as they are
            return;
        }
        cnx->ExecSQL(kBorrarCola, clave);
    }
    if (tr) tr->Commit();
    SinCommitEnOracle(cnx);
    FFilaLog.LineasFila += lineas.size();
    FFilaLog.LineasCola = 0;
    FFilaLog.SiguienteErro = 1;
}

bool TDtmGnLibre::ConsolidarLogPendiente() noexcept {
    try {
        ConsolidarLog();
        return true;
    } catch (...) {
        FFilaLog.Conocida = false;  // the waiting lines stay in their rows, read in order
        return false;
    }
}
