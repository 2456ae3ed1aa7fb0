// A new ordering for a query on the demo's SQLite file: the statement kept or cut before its
// ORDER BY, the new ordering as the last line, the query open on it.
#include "library/UGnLibre.h"

#include "servidor.h"

#include "rtl/exceptions.h"
#include "tests/printers.h"

#include <gtest/gtest.h>

namespace {

class VerOrden : public ::testing::Test {
protected:
    void SetUp() override {
        Db.SetDriverName(QStringLiteral("SQLITE"));
        Db.SetDatabase(gnlibretest::BaseDeDatos());
        Q.SetConnection(&Db);
    }
    QString Primero() const { return Q.FieldByName(QStringLiteral("nom_pais"))->AsString(); }
    SDatabase Db;
    SQuery Q;
};

TEST_F(VerOrden, AgregaOReemplazaLaOrdenacion) {
    Q.SetSQL({"SELECT cod_pais, nom_pais", "FROM gn_paise", "WHERE cod_pais > :PSM_COD_PAIS"});
    Q.ParamByName(QStringLiteral("PSM_COD_PAIS")).SetAsSmallInt(0);
    TDtmGnLibre::VerOrden(&Q, QStringLiteral("nom_pais DESC"));
    EXPECT_EQ(Q.SQL(), QStringList({"SELECT cod_pais, nom_pais", "FROM gn_paise",
                                    "WHERE cod_pais > :PSM_COD_PAIS", " ORDER BY nom_pais DESC"}));
    ASSERT_TRUE(Q.Active());
    EXPECT_EQ(Primero(), "VENEZUELA");

    // Everything from the keyword on is replaced; the text before it, line breaks and the
    // blank that led the old ordering included, becomes one line; the parameter keeps its value.
    TDtmGnLibre::VerOrden(&Q, QStringLiteral("cod_pais"));
    EXPECT_EQ(Q.SQL(), QStringList({"SELECT cod_pais, nom_pais\nFROM gn_paise\nWHERE cod_pais > :PSM_COD_PAIS\n ",
                                    " ORDER BY cod_pais"}));
    EXPECT_EQ(Primero(), "COLOMBIA");
    EXPECT_EQ(Q.ParamByName(QStringLiteral("PSM_COD_PAIS")).AsInteger(), 0);

    // The keyword in lower case on the same line is found too.
    Q.SetSQL({"select nom_pais from gn_paise order by cod_pais desc"});
    TDtmGnLibre::VerOrden(&Q, QStringLiteral("abr_pais"));
    EXPECT_EQ(Q.SQL(), QStringList({"select nom_pais from gn_paise ", " ORDER BY abr_pais"}));
    EXPECT_EQ(Primero(), "COLOMBIA");
}

// With two blanks between ORDER and BY the old ordering is not found: the new one follows it
// and the database refuses the statement, which stays changed.
TEST_F(VerOrden, DosBlancosNoSeReconocen) {
    Q.SetSQL({"SELECT nom_pais FROM gn_paise", "ORDER  BY nom_pais"});
    EXPECT_THROW(TDtmGnLibre::VerOrden(&Q, QStringLiteral("cod_pais")), rtl::EDatabaseError);
    EXPECT_FALSE(Q.Active());
    EXPECT_EQ(Q.SQL(), QStringList({"SELECT nom_pais FROM gn_paise", "ORDER  BY nom_pais", " ORDER BY cod_pais"}));
}

} // namespace
