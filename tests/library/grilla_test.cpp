// The grid column of a field: the first column bound to it, letter case included, and the
// column list's index error past the last column.
#include "library/UGnLibre.h"

#include "db/datasetmodel.h"
#include "rtl/exceptions.h"

#include <QTableView>
#include <gtest/gtest.h>

namespace {

TEST(NumeroColumna, PrimeraColumnaDelCampo) {
    db::TClientDataSet ds;
    for (const char* n : {"COD_PAIS", "NOM_PAIS", "ABR_PAIS"})
        ds.FieldDefs().Add(QString::fromLatin1(n), db::TFieldType::ftString, 10);
    ds.CreateDataSet();
    ds.FieldByName(QStringLiteral("ABR_PAIS"))->SetVisible(false);  // no column
    QTableView grilla;
    db::TDataSetModel modelo(&ds);
    grilla.setModel(&modelo);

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
    QTableView vacia;
    EXPECT_THROW(TDtmGnLibre::NumeroColumna(&vacia, QStringLiteral("COD_PAIS")), rtl::EListError);
}

} // namespace
