/*
 * Keeps the text of three queries as inline constants: third parties with a contract, movements
 * added up per group, and the list of companies. Line breaks and leading spaces are part of each
 * value, so a comparison by exact text notices a change in either. A name after a colon is a
 * parameter, to be bound by whoever runs the statement.
 */
#pragma once
// The statements the process screen and the host send to the server.
#include <QString>

namespace ifacetest {

// Lines joined with line breaks, grouping of the movements included.
inline const QString kSqlTerceros = QStringLiteral("SELECT DISTINCT COD_TERC,DIG_VERI,TIP_TERC,NOM_TERC,\n"
                                                   "       APE_TERC,DIR_TERC,TEL_TERC,DCE_MAIL\n"
                                                   "  FROM GN_TERCE A,BI_EMPLE B, NM_CONTR C\n"
                                                   " WHERE A.COD_EMPR= B.COD_EMPR\n"
                                                   "   AND A.COD_TERC = B.COD_EMPL\n"
                                                   "   AND B.COD_EMPR = C.COD_EMPR\n"
                                                   "   AND B.COD_EMPL = C.COD_EMPL\n"
                                                   "   AND A.COD_EMPR = :PSMCOD_EMPR\n"
                                                   "   AND C.FEC_INGR >= :PDTFEC_INGR");
// Apart from the sum, the selected columns are exactly those of the GROUP BY, so a column added to
// one list must go into the other. Two movements of 100 and 50 that agree in all of them come back
// as one row with VAL_TRAN 150.
inline const QString kSqlMovimientos =
    QStringLiteral("SELECT COD_IPRO,FEC_PROC,COD_CONT,\nCAM_ADI1,CAM_ADI2,COD_CUEN,\nCOD_TREL,CCO_RELA,NAT_TRAN,\n"
                   "SUM(VAL_TRAN) VAL_TRAN,TIP_REGI,\nCTA_CEOP,CAM_ADI3,CTA_UNES,\nSUB_CUE1,SUB_CUE2,SUB_CUE3,\n"
                   "SUB_CUE4,SUB_CUE5\n FROM NM_DNCMO\n WHERE FEC_PROC = :PDTFEC_PROC\nAND EST_MOVI = :PSTEST_MOVI\n"
                   "AND COD_EMPR = :PSMCOD_EMPR\n"
                   " GROUP BY COD_IPRO,FEC_PROC,COD_CONT,\nCAM_ADI1,CAM_ADI2,COD_CUEN,\nCOD_TREL,CCO_RELA,NAT_TRAN,\n"
                   "TIP_REGI,CTA_CEOP,CAM_ADI3,\nCTA_UNES,\nSUB_CUE1,SUB_CUE2,SUB_CUE3,\nSUB_CUE4,SUB_CUE5");

// Takes no parameter and has no WHERE, so it gives the companies of the whole table, in code
// order.
inline const QString kSqlEmpresas = QStringLiteral("SELECT COD_EMPR, NOM_EMPR, NIT_EMPR, PAI_EMPR, BMP_REPO\n"
                                                   "  FROM GN_EMPRE\n ORDER BY COD_EMPR");

}  // namespace ifacetest
