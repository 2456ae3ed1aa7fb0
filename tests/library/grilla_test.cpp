// The column of a field in the data grid: the first column bound to it, letter case included, and the
// column list's index error past the last column.
#include "library/UGnLibre.h"

#include "db/datasource.h"
#include "rtl/exceptions.h"
#include "screen/tdbgrid.h"

#include <gtest/gtest.h>

namespace {

TEST(NumeroColumna, PrimeraColumnaDelCampo) {
    db::TClientDataSet ds;
    for (const char* n : {"COD_PAIS", "NOM_PAIS", "ABR_PAIS"})
        ds.FieldDefs().Add(QString::fromLatin1(n), db::TFieldType::ftString, 10);
    ds.CreateDataSet();
    ds.FieldByName(QStringLiteral("ABR_PAIS"))->SetVisible(false);  // no column
    db::TDataSource fuente;
    fuente.SetDataSet(&ds);
    TDBGrid grilla;
    grilla.SetDataSource(&fuente);

    EXPECT_EQ(TDtmGnLibre::NumeroColumna(&grilla, QStringLiteral("COD_PAIS")), 0);
    EXPECT_EQ(TDtmGnLibre::NumeroColumna(&grilla, QStringLiteral("NOM_PAIS")), 1);
    // Another letter case, a hidden field or an unknown name: past the last column.
    for (const char* n : {"nom_pais", "ABR_PAIS", "NINGUNO", " NOM_PAIS"}) {
        try {
            TDtmGnLibre::NumeroColumna(&grilla, QString::fromLatin1(n));
            ADD_FAILURE() << n << " dio una columna";
        } catch (const rtl::EListError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Índice de lista fuera de límites (2)")) << n;
        }
    }
    // A grid without columns fails at the first one.
    TDBGrid vacia;
    EXPECT_THROW(TDtmGnLibre::NumeroColumna(&vacia, QStringLiteral("COD_PAIS")), rtl::EListError);
}

} // namespace
