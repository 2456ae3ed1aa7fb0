// The error log writer: the in-memory list, and the run's GN_DLOGE row on the reference
// server's database, read back as the error report reads it.
#include "servidorlibreria.h"

#include "rtl/exceptions.h"

namespace {

using rtl::Variant;

QStringList Lista(TDtmGnLibre& d) {
    QStringList l;
    for (d.CdsRptErrores->First(); !d.CdsRptErrores->Eof(); d.CdsRptErrores->Next())
        l << d.CdsRptErrores->FieldByName(QStringLiteral("TXT_ERRO"))->AsString();
    return l;
}

TEST(ListaDeErrores, InicLogSinArgumentosReiniciaSoloLaBanderaYLaLista) {
    TDtmGnLibre d;
    EXPECT_FALSE(d.CdsRptErrores->Active());
    d.InicLog();
    EXPECT_TRUE(d.CdsRptErrores->Active());
    EXPECT_TRUE(Lista(d).isEmpty());

    d.gStCodUsua = QStringLiteral("DEMO");
    d.gStCodProg = QStringLiteral("VNmTupex");
    d.gSmCodigoEmpresa = 3;
    d.gInRmtLogP = 77;
    d.GrabarLogQ2Cli(QStringLiteral("uno"));
    EXPECT_TRUE(d.gBoIndErro);
    d.InicLog();
    EXPECT_FALSE(d.gBoIndErro);
    EXPECT_TRUE(Lista(d).isEmpty());
    EXPECT_EQ(d.gStCodUsua, "DEMO");
    EXPECT_EQ(d.gStCodProg, "VNmTupex");
    EXPECT_EQ(d.gSmCodigoEmpresa, 3);
    EXPECT_EQ(d.gInRmtLogP, 77);
}

} // namespace
