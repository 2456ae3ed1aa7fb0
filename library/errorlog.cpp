// The process error log writer: the run's GN_DLOGE row (one per company, session, user,
// program and thread), the in-memory list CdsRptErrores, the text log file and the copy of
// an error packet into the list.
//
// Writing the table row is in errorlogrow.cpp.
#include "library/UGnLibre.h"

#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/strformat.h"
#include "rtl/paths.h"
#include "rtl/text.h"

#include <QRegularExpression>

namespace {

constexpr int kLargoLinea = 1024;

// Closes a query when the scope is left, also on error.
struct TCerrarAlSalir {
    db::TDataSet* Ds;
    ~TCerrarAlSalir() {
        try {
            Ds->Close();
        } catch (...) {
            // Left by an error already on its way: closing must not replace it with another.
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
    // Every prefix is bracketed but "dbo.": most messages hold neither and are kept as they are.
    if (!pStMensaje.contains(u'[') && !pStMensaje.contains(QStringLiteral("dbo."), Qt::CaseInsensitive))
        return pStMensaje;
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
    if (pDataBase) UnirFilasPartidas(*pDataBase);
}

void TDtmGnLibre::InicLog() {
    gBoIndErro = false;
    // The last run's waiting lines go to its row; a clean-up may have come before, so the row
    // is looked up again on the next line.
    EscribirEsperaSinFallar();
    FFilaLog.Existe = false;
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

void TDtmGnLibre::CerrarLog(rtl::TDateTime, rtl::TDateTime& pDtHorFina) {
    pDtHorFina = rtl::Now();
    try {
        EscribirEspera();
    } catch (const rtl::Exception& e) {
        throw rtl::EDatabaseError(QStringLiteral("Error GrabarLog: ") + e.Message());
    }
}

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
