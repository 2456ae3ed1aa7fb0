// The process error report: the session's log rows fetched through the caller's server and
// the report's variables.
#include "library/UGnLibre.h"

#include "host/application.h"

#include <QWidget>

void TDtmGnLibre::GenerarRptError(int32_t pInSessionID, SClientDataSet* pQryGnEmpre, bool) {
    PrepararRptError(pInSessionID, pQryGnEmpre);
    // The preview is modal to the window the module's screens live in.
    RptErrores->ShowReport(host::Application()->HandleWidget());
}

void TDtmGnLibre::PrepararRptError(int32_t pInSessionID, SClientDataSet* pQryGnEmpre) {
    EscribirEsperaSinFallar();  // the lines still waiting are part of the report
    frxDtsGnEmpre->DataSet = pQryGnEmpre;
    QryGnDloge->SetRemoteServer(pQryGnEmpre ? pQryGnEmpre->RemoteServer() : nullptr);
    QryGnDloge->Close();
    db::TParams& p = QryGnDloge->Params();
    p.ParamByName(QStringLiteral("PSM_COD_EMPR")).SetAsSmallInt(gSmCodigoEmpresa);
    p.ParamByName(QStringLiteral("PIN_RMT_LOGP")).SetAsInteger(pInSessionID);
    p.ParamByName(QStringLiteral("PST_COD_PROG")).Clear();
    QryGnDloge->Open();
}

void TDtmGnLibre::RptErroresGetValue(const QString& VarName, rtl::Variant& Value) {
    if (VarName == u"gStCodUsua") Value = rtl::Variant(gStCodUsua);
    else if (VarName == u"gStNomProg") Value = rtl::Variant(gStCodProg);
    else if (VarName == u"gStTituloReporte")
        Value = rtl::Variant(gStTituloRpt.isEmpty() || gStTituloRpt == u" " ? QStringLiteral("Reporte Errores") : gStTituloRpt);
    else if (VarName == u"gStRptDefinicion") Value = rtl::Variant(gStRptDefinicion);
}
