// Clean-up of what a run leaves in the database: its error log (GN_DLOGE detail rows, then
// GN_LOGPR header rows) and its process-registry row (GN_RGPRO). The statements go to the
// application server's EjecutarSQL with their four values in the order of their parameters.
#include "library/UGnLibre.h"

#include "rtl/exceptions.h"
#include "rtl/text.h"

namespace {

const QString kBorrarDetalleLog = QStringLiteral(
    " DELETE FROM GN_DLOGE  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)"
    "    AND (UPPER(LTRIM(RTRIM(COD_USUA))) = UPPER(LTRIM(RTRIM(:PST_COD_USUA))))"
    "    AND (UPPER(LTRIM(RTRIM(COD_PROG))) = UPPER(LTRIM(RTRIM(:PST_COD_PROG)))) ");
const QString kBorrarLog = QStringLiteral(
    " DELETE FROM GN_LOGPR  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)"
    "    AND (UPPER(LTRIM(RTRIM(COD_USUA))) = UPPER(LTRIM(RTRIM(:PST_COD_USUA))))"
    "    AND (UPPER(LTRIM(RTRIM(COD_PROG))) = UPPER(LTRIM(RTRIM(:PST_COD_PROG)))) ");
const QString kBorrarRegistro = QStringLiteral(
    " DELETE FROM GN_RGPRO  WHERE (COD_EMPR = :PSM_COD_EMPR) AND        (RMT_IPRO = :PIN_RMT_IPRO)"
    " AND        (UPPER (COD_USUA) = UPPER (:PST_COD_USUA)) AND        (UPPER (COD_PROG) = UPPER"
    " (:PST_COD_PROG)) ");

// One EjecutarSQL call; only an answer of 1 is a failure, raised as Fallo + the server's text.
// Error is shared between the calls of one operation, as the server left it.
void Ejecutar(remote::TRemoteConnection* Cnx, const QString& Sentencia, int16_t Empresa,
              int32_t Sesion, const QString& Usuario, const QString& Programa, rtl::Variant& Error,
              const QString& Fallo) {
    if (!Cnx)
        throw rtl::EDatabaseError(QStringLiteral("No hay conexión con el servidor de aplicaciones"));
    rtl::Variant DataIn = rtl::VarArrayOf({Sentencia, Empresa, Sesion, Usuario, Programa});
    rtl::Variant DataOut;
    const rtl::Variant R =
        Cnx->AppServer().Invoke(QStringLiteral("EjecutarSQL"), {&DataIn, &DataOut, &Error});
    if (R.IsNumeric() && R.AsFloat() == 1.0)
        throw rtl::Exception(Fallo + rtl::VarToStr(Error));
}

} // namespace

void TDtmGnLibre::LimpiarLogErrores(remote::TRemoteConnection* pDcomCnction, int16_t pSmCodEmpr,
                                    int32_t pInSessionID, const QString& pStCodUsua,
                                    const QString& pStCodProg) {
    // Lines still waiting belong to the log being deleted: written first, they go with it.
    EscribirEsperaSinFallar();
    const QString usuario = rtl::UpperCase(rtl::Trim(pStCodUsua));
    const QString programa = rtl::UpperCase(rtl::Trim(pStCodProg));
    rtl::Variant Error{QString()};
    Ejecutar(pDcomCnction, kBorrarDetalleLog, pSmCodEmpr, pInSessionID, usuario, programa, Error,
             QStringLiteral("Error al Borrar el Detalle del Log de Errores: "));
    Ejecutar(pDcomCnction, kBorrarLog, pSmCodEmpr, pInSessionID, usuario, programa, Error,
             QStringLiteral("Error al Borrar el Log de Errores: "));
}

void TDtmGnLibre::LimpiarRegistroProc(remote::TRemoteConnection* pDcomCnction, int16_t pSmCodEmpr,
                                      int32_t pInSessionID, const QString& pStCodUsua,
                                      const QString& pStCodProg) {
    // The statement upper-cases both sides itself: the codes go as they are.
    rtl::Variant Error{QString()};
    Ejecutar(pDcomCnction, kBorrarRegistro, pSmCodEmpr, pInSessionID, pStCodUsua, pStCodProg, Error,
             QStringLiteral("Error al Borrar el Registro del Proceso: "));
}
