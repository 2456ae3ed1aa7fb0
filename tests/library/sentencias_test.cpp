// Statement text helpers: the WHERE clause of a client dataset's statement, the words of a
// phrase, the length limit of both, and a dataset found through the application-level
// component of its owner's name.
#include "library/UGnLibre.h"

#include "host/application.h"
#include "rtl/exceptions.h"
#include "tests/printers.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

SClientDataSet* ConLineas(QObject* owner, const QStringList& lineas) {
    auto* c = new SClientDataSet(owner);
    c->SetSQL(lineas);
    return c;
}

SClientDataSet* ConTexto(QObject* owner, const QString& texto) {
    auto* c = new SClientDataSet(owner);
    c->SetCommandText(texto);
    return c;
}

TEST(SentenciaWhere, CasosDeLaSentencia) {
    QObject dueno;
    struct Caso {
        const char* Nombre;
        SClientDataSet* Q;
        QString Esperado;
    } casos[] = {
        // Lines end with CR LF: the final LF is the character left out.
        {"una linea", ConLineas(&dueno, {"select * from gn_divip where cod_loca > 0"}), "where cod_loca > 0\r"},
        {"GROUP BY y ORDER BY",
         ConLineas(&dueno, {"SELECT a, COUNT(*) FROM t", "WHERE b = 1", "GROUP BY a", "ORDER BY a"}),
         "WHERE b = 1\r\nGROUP BY a\r"},
        {"ORDER BY antes que GROUP BY", ConTexto(&dueno, "select a from t where b = 1 order by a group by a"),
         "where b = 1"},
        {"solo GROUP BY", ConTexto(&dueno, "select a from t where b = 1 group by a"), "where b = 1"},
        // Without a line break the condition loses its last character.
        {"sin salto de linea", ConTexto(&dueno, "select * from t where a = 1"), "where a = "},
        {"dentro de otra palabra", ConTexto(&dueno, "select NOWHERE_X from t where a = 1"), "WHERE_X from t where a = "},
        {"letras del texto", ConTexto(&dueno, "select * from t WhErE a = 'Bb'\n"), "WhErE a = 'Bb'"},
        {"sin WHERE", ConLineas(&dueno, {"select * from gn_paise"}), ""},
        {"WHERE tras ORDER BY", ConTexto(&dueno, "select * from t order by a where"), ""},
        {"ORDER  BY con dos blancos no corta", ConTexto(&dueno, "select * from t where a = 1 order  by a\n"),
         "where a = 1 order  by a"},
        {"vacia", ConTexto(&dueno, ""), ""},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(TDtmGnLibre::SentenciaWhere(c.Q), c.Esperado) << c.Nombre;
}

TEST(SentenciaWhere, ConsultaDeDepartamentosDelModulo) {
    QTemporaryDir dir;
    qputenv("VARNEK_GNLIBRE_INI", dir.filePath(QStringLiteral("ninguno.ini")).toUtf8());
    TDtmGnLibre dtm;
    EXPECT_EQ(TDtmGnLibre::SentenciaWhere(dtm.QryDpto), "where  cod_mpio =  0\r");
    qunsetenv("VARNEK_GNLIBRE_INI");
}

TEST(SepararPalabras, SoloElBlancoSepara) {
    struct Caso {
        QString Frase;
        QStringList Palabras;
    } casos[] = {
        {"", {}},
        {"uno  dos", {"uno", "dos"}},
        {" uno ", {"uno"}},
        {"\tuno dos", {"\tuno", "dos"}},
        {"uno \t\r\n dos", {"uno", "dos"}},
        {"a\nb c\t", {"a\nb", "c\t"}},
        {"   ", {}},
        {"ñandú  café", {"ñandú", "café"}},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(TDtmGnLibre::SepararPalabras(c.Frase), c.Palabras) << c.Frase.toStdString();
}

// Positions are 16-bit in both helpers: 32767 characters are measured, one more is refused
// with the range error instead of a wrapped position.
TEST(TextoLargo, MasDe32767CaracteresEsErrorDeRango) {
    const QString palabra = QString(32767, u'x');
    EXPECT_EQ(TDtmGnLibre::SepararPalabras(palabra), QStringList{palabra});
    const QString sentencia = "select * from t where a = 1 " + QString(32767 - 28, u'-');
    ASSERT_EQ(sentencia.size(), 32767);
    QObject dueno;
    EXPECT_EQ(TDtmGnLibre::SentenciaWhere(ConTexto(&dueno, sentencia)), sentencia.mid(16, 32767 - 17));

    const char* mensaje = "Longitud de texto fuera de rango: 32768 caracteres (permitido hasta 32767)";
    try {
        TDtmGnLibre::SepararPalabras(palabra + " ");
        ADD_FAILURE() << "SepararPalabras aceptó 32768 caracteres";
    } catch (const rtl::ERangeError& e) {
        EXPECT_EQ(e.Message(), mensaje);
    }
    try {
        TDtmGnLibre::SentenciaWhere(ConTexto(&dueno, sentencia + " "));
        ADD_FAILURE() << "SentenciaWhere aceptó 32768 caracteres";
    } catch (const rtl::ERangeError& e) {
        EXPECT_EQ(e.Message(), mensaje);
    }
    // Lines count with their CR LF.
    EXPECT_THROW(TDtmGnLibre::SentenciaWhere(ConLineas(&dueno, {QString(32766, u'x')})), rtl::ERangeError);
}

class BuscarDataset : public ::testing::Test {
protected:
    // A data module of the application, "Dtm_Prueba", with a dataset "CdsDatos" and a
    // component "Otro" that is no dataset.
    void SetUp() override {
        Global = new db::TComponent(host::Application(), QStringLiteral("Dtm_Prueba"));
        Datos = new db::TClientDataSet(Global, QStringLiteral("CdsDatos"));
        new db::TComponent(Global, QStringLiteral("Otro"));
    }
    void TearDown() override { host::Application()->RemoveComponent(Global); }
    db::TComponent* Global = nullptr;
    db::TClientDataSet* Datos = nullptr;
};

TEST_F(BuscarDataset, PorElNombreDelDueno) {
    // The owner is the application-level component itself.
    EXPECT_EQ(TDtmGnLibre::BuscarDataset(Datos), Datos);

    // Another instance of the same name, owned elsewhere: the application-level one's dataset.
    QObject fuera;
    db::TComponent copia(&fuera, QStringLiteral("Dtm_Prueba"));
    db::TClientDataSet suyo(&copia, QStringLiteral("cdsdatos"));
    EXPECT_EQ(TDtmGnLibre::BuscarDataset(&suyo), Datos);
    db::TClientDataSet ausente(&copia, QStringLiteral("CdsNinguno"));
    EXPECT_EQ(TDtmGnLibre::BuscarDataset(&ausente), nullptr);
    db::TClientDataSet otro(&copia, QStringLiteral("Otro"));
    EXPECT_THROW(TDtmGnLibre::BuscarDataset(&otro), rtl::EInvalidCast);
}

TEST_F(BuscarDataset, SinGuionBajoSinDuenoOSinComponenteEsElMismo) {
    db::TComponent sinGuion(nullptr, QStringLiteral("DtmPrueba"));
    db::TClientDataSet a(&sinGuion, QStringLiteral("CdsDatos"));
    EXPECT_EQ(TDtmGnLibre::BuscarDataset(&a), &a);
    db::TClientDataSet huerfano(nullptr, QStringLiteral("CdsDatos"));
    EXPECT_EQ(TDtmGnLibre::BuscarDataset(&huerfano), &huerfano);
    db::TComponent desconocido(nullptr, QStringLiteral("Dtm_Ninguno"));
    db::TClientDataSet b(&desconocido, QStringLiteral("CdsDatos"));
    EXPECT_EQ(TDtmGnLibre::BuscarDataset(&b), &b);
}

} // namespace
