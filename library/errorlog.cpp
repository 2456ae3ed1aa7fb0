// The process error log writer: the run's GN_DLOGE row (one per company, session, user,
// program and thread), the in-memory list CdsRptErrores, the text log file and the copy of
// an error packet into the list.
//
// A line is appended to the stored text by the database in one statement, so writing a line
// never reads, sends or rebuilds the lines written before it; the row is created, through
// QryInsGnDloge, with the first line. The stored text is the lines joined by CR LF.
#include "library/UGnLibre.h"

#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/strformat.h"
#include "rtl/paths.h"
#include "rtl/text.h"

#include <QRegularExpression>

namespace {

constexpr int kLargoLinea = 1024;

// Appends to the run's row: the old text, CR LF and the new line, in each dialect. The key
// is the log query's (user and program compared trimmed, without regard to case).
const QStringList kAnexarLinea = {
    QStringLiteral("UPDATE GN_DLOGE"),
    QStringLiteral("SET TXT_ERRO = {IF MSSQL}CAST(TXT_ERRO AS NVARCHAR(MAX)) + CHAR(13) + CHAR(10) + {fi}"
                   "{IF ORA}TXT_ERRO || CHR(13) || CHR(10) || {fi}"
                   "{IF PG}TXT_ERRO || CHR(13) || CHR(10) || {fi}"
                   "{IF SQLITE}TXT_ERRO || CHAR(13, 10) || {fi}:PST_TXT_ERRO"),
    QStringLiteral("WHERE COD_EMPR = :PSM_COD_EMPR"),
    QStringLiteral("  AND RMT_LOGP = :PIN_RMT_LOGP"),
    QStringLiteral("  AND UPPER(LTRIM(RTRIM(COD_USUA))) = UPPER(RTRIM(LTRIM(:PST_COD_USUA)))"),
    QStringLiteral("  AND UPPER(LTRIM(RTRIM(COD_PROG))) = UPPER(RTRIM(LTRIM(:PST_COD_PROG)))"),
    QStringLiteral("  AND RMT_THRD = :PIN_RMT_THRD"),
    QStringLiteral("  AND RMT_ERRO = 0"),
};

// An empty code is stored as an empty text, never as a missing value.
QString Texto(const QString& s) { return s.isNull() ? QStringLiteral("") : s; }

// Closes a query when the scope is left, also on error.
struct TCerrarAlSalir {
    db::TDataSet* Ds;
    ~TCerrarAlSalir() {
        try {
            Ds->Close();
        } catch (...) {
        }
    }
};

// The packet's bytes in the encoding it declares (UTF-8, else the single-byte code page).
QByteArray BytesDelPaquete(const QString& xml) {
    static const QRegularExpression utf8(QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']utf-8"),
                                         QRegularExpression::CaseInsensitiveOption);
    if (utf8.match(xml).hasMatch() || !xml.trimmed().startsWith(u"<?xml")) return xml.toUtf8();
    return xml.toLatin1();
}

} // namespace

QString TDtmGnLibre::ProgramaDelEjecutable() {
    QString nombre = rtl::ExtractFileName(rtl::ExeName());
    return nombre.remove(QStringLiteral(".exe"), Qt::CaseInsensitive);
}

QString TDtmGnLibre::DepurarMensaje(const QString& pStMensaje) {
    static const char* const kPrefijos[] = {"[Phys]",
                                            "[ODBC]",
                                            "[Microsoft]",
                                            "[SQL Server Native Client 10.0]",
                                            "[SQL Server Native Client 11.0]",
                                            "[SQL Server Native Client 12.0]",
                                            "[SQL Server]",
                                            "dbo.",
                                            "[Firedac]"};
    QString m = pStMensaje;
    for (const char* p : kPrefijos)
        m = rtl::StringReplaceAllIgnoreCase(m, QString::fromLatin1(p), QString());
    return m;
}

namespace {

// The error code as text: a number by EsNumero with pattern "0", else the variant's text.
QString TextoCodigo(const rtl::Variant& pVaCodigo) {
    if (TDtmGnLibre::EsNumero(pVaCodigo)) return rtl::FormatFloat(QStringLiteral("0"), pVaCodigo.AsExtended());
    return pVaCodigo.AsString();
}

QString LineaConCodigo(const rtl::Variant& pVaCodigo, const QString& Mensaje) {
    return (QStringLiteral("<b>") + TextoCodigo(pVaCodigo) + QStringLiteral("</b>  ") + Mensaje).left(kLargoLinea);
}

} // namespace

void TDtmGnLibre::InicLog(const QString& pStNomProg, int16_t pSmCodigoEmpresa, int32_t pInSessionID,
                          SDatabase* pDataBase, const QString& pStCodUsua, rtl::TDateTime pDtFecProc,
                          const QString& /*pStSqlQbe*/, int32_t pInThreadID) {
    if (rtl::Trim(gStCodUsua).isEmpty()) gStCodUsua = pStCodUsua;
    gStCodProg = pStNomProg;
    gSmCodigoEmpresa = pSmCodigoEmpresa;
    InicLog();
    EnlazarConsultas(pDataBase);
    if (rtl::Trim(gStCodProg).isEmpty()) gStCodProg = ProgramaDelEjecutable();
    {
        TCerrarAlSalir cierre{QryGnProgr};
        QryGnProgr->Close();
        QryGnProgr->ParamByName(QStringLiteral("PSTCODPROG")).SetAsString(gStCodProg);
        QryGnProgr->Open();
        gStCodProg = QryGnProgr->IsEmpty()
                         ? QString()
                         : rtl::Trim(QryGnProgr->FieldByName(QStringLiteral("COD_PROG"))->AsString());
    }
    gDtFecProc = pDtFecProc;
    gInRmtLogP = pInSessionID;
    gInRmtThrd = pInThreadID;
}

void TDtmGnLibre::InicLog() {
    gBoIndErro = false;
    ListaDeErrores().EmptyDataSet();
}

db::TClientDataSet& TDtmGnLibre::ListaDeErrores() {
    if (!CdsRptErrores->Active()) CdsRptErrores->CreateDataSet();
    return *CdsRptErrores;
}

void TDtmGnLibre::EnlazarConsultas(SDatabase* pDataBase) {
    // The module's own queries only: the flags writer's runner is no component and stays on
    // DBGnLibre.
    for (SQuery* q : findChildren<SQuery*>(QString(), Qt::FindDirectChildrenOnly))
        q->SetConnection(pDataBase);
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

        // The usual case: the row exists and grows by one line.
        db::TParams p;
        p.CreateParam(db::TFieldType::ftString, QStringLiteral("PST_TXT_ERRO"), db::TParamType::ptInput)
            .SetAsString(Linea);
        p.CreateParam(db::TFieldType::ftSmallint, QStringLiteral("PSM_COD_EMPR"), db::TParamType::ptInput)
            .SetAsSmallInt(gSmCodigoEmpresa);
        p.CreateParam(db::TFieldType::ftInteger, QStringLiteral("PIN_RMT_LOGP"), db::TParamType::ptInput)
            .SetAsInteger(gInRmtLogP);
        p.CreateParam(db::TFieldType::ftString, QStringLiteral("PST_COD_USUA"), db::TParamType::ptInput)
            .SetAsString(usuario);
        p.CreateParam(db::TFieldType::ftString, QStringLiteral("PST_COD_PROG"), db::TParamType::ptInput)
            .SetAsString(programa);
        p.CreateParam(db::TFieldType::ftInteger, QStringLiteral("PIN_RMT_THRD"), db::TParamType::ptInput)
            .SetAsInteger(gInRmtThrd);
        const int filas = cnx->ExecSQL(kAnexarLinea.join(u'\n'), p);
        if (filas > 0) return;

        // No row grew: find the run's row through the log query; create it with the first
        // line, or extend a row the append does not reach.
        ReConsultar(QryInsGnDloge,
                    {rtl::Variant(gSmCodigoEmpresa), rtl::Variant(gInRmtLogP), rtl::Variant(usuario),
                     rtl::Variant(programa), rtl::Variant(gInRmtThrd)},
                    true);
        auto campo = [this](const char* n) { return QryInsGnDloge->FieldByName(QString::fromLatin1(n)); };
        if (!QryInsGnDloge->IsEmpty()) {
            if (filas < 0) return;  // a driver that does not count rows: the append reached it
            QryInsGnDloge->Edit();
            campo("TXT_ERRO")->SetAsString(campo("TXT_ERRO")->AsString() + QStringLiteral("\r\n") + Linea);
            QryInsGnDloge->Post();
            return;
        }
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
        if (cnx->DriverId() == u"ORA") {
            try {
                cnx->ExecSQL(QStringLiteral("COMMIT"));
            } catch (const std::exception&) {
            }
        }
        QryInsGnDloge->Refresh();
    } catch (const rtl::Exception& e) {
        throw rtl::EDatabaseError(QStringLiteral("Error GrabarLog: ") + e.Message());
    }
}

void TDtmGnLibre::GrabarLog(const rtl::Variant& pVaCodigo, const QString& pStMenErro) {
    const QString mensaje = DepurarMensaje(pStMenErro);
    gBoIndErro = true;
    AnexarAlLog(LineaConCodigo(pVaCodigo, mensaje));
}

void TDtmGnLibre::GrabarLogQ2(const QString& pStMenErro) {
    const QString mensaje = DepurarMensaje(pStMenErro);
    gBoIndErro = true;
    AnexarAlLog(mensaje.left(kLargoLinea));
}

void TDtmGnLibre::GrabarLogCli(const rtl::Variant& pVaCodigo, const QString& pStMenErro) {
    gBoIndErro = true;
    const QString mensaje = DepurarMensaje(pStMenErro);
    AnexarALaLista(LineaConCodigo(pVaCodigo, rtl::Trim(mensaje)));
}

void TDtmGnLibre::GrabarLogQ2Cli(const QString& pStMenErro) {
    const QString mensaje = DepurarMensaje(pStMenErro);
    gBoIndErro = true;
    AnexarALaLista(rtl::Trim(mensaje).left(kLargoLinea));
}

void TDtmGnLibre::GrabarTitulo(const QString& pStMenErro) {
    gTxArcErro.WriteLn(rtl::Format(QStringLiteral("%s "), {rtl::Variant(pStMenErro)}));
}

void TDtmGnLibre::CerrarLog(rtl::TDateTime, rtl::TDateTime& pDtHorFina) { pDtHorFina = rtl::Now(); }

void TDtmGnLibre::CopiarErrores(const QString& pStErrores) {
    CdsRptErrorAux->SetXMLData(BytesDelPaquete(pStErrores));
    const db::TField* texto = CdsRptErrorAux->FieldByName(QStringLiteral("TEX_EROR"));
    for (CdsRptErrorAux->First(); !CdsRptErrorAux->Eof(); CdsRptErrorAux->Next())
        AnexarALaLista(texto->AsString().left(kLargoLinea));
}

void TDtmGnLibre::AnexarALaLista(const QString& Linea) {
    db::TClientDataSet& lista = ListaDeErrores();
    lista.Append();
    lista.FieldByName(QStringLiteral("TXT_ERRO"))->SetAsString(Linea);
    lista.Post();
}
