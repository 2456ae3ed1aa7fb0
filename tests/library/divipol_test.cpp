// Place names of the demo's political division: the module's cached lookups, loaded once per
// module through the reference server's general-purpose provider, and the server's DiviPol.
#include "library/UGnLibre.h"

#include "servidor.h"

#include "rtl/exceptions.h"
#include "tests/printers.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

using rtl::Variant;

const Variant kNulo = Variant::Null();

class Lugares : public ::testing::Test {
protected:
    void SetUp() override {
        Cnx = gnlibretest::Conectar();
        qputenv("VARNEK_GNLIBRE_INI", Dir.filePath(QStringLiteral("ninguno.ini")).toUtf8());
        Dtm = std::make_unique<TDtmGnLibre>();
        Db.SetDriverName(QStringLiteral("SQLITE"));
        Db.SetDatabase(gnlibretest::BaseDeDatos());
    }
    void TearDown() override {
        Dtm.reset();
        qunsetenv("VARNEK_GNLIBRE_INI");
    }
    // The four names for the codes, as one text "país|departamento|municipio|localidad".
    QString Nombres(const Variant& Pais, const Variant& Dpto, const Variant& Mpio, const Variant& Loca,
                    remote::TRemoteConnection* Conexion = nullptr) {
        QString p, d, m, l;
        Dtm->LocalQuerys(Conexion ? Conexion : Cnx.get(), Pais, Dpto, Mpio, Loca, p, d, m, l);
        return QStringList({p, d, m, l}).join(u'|');
    }
    size_t Cargas() const {
        size_t n = 0;
        for (const auto& p : gnlibretest::Servidor().Peticiones) n += p.Proveedor == u"DtsPTemporal";
        return n;
    }

    QTemporaryDir Dir;
    std::unique_ptr<remote::TRemoteConnection> Cnx;
    std::unique_ptr<TDtmGnLibre> Dtm;
    SDatabase Db;  // the demo's SQLite file, to change what the server would read
};

TEST_F(Lugares, NombresDeLosCodigosDelDemo) {
    struct Caso {
        Variant Pais, Dpto, Mpio, Loca;
        const char* Esperado;
    } casos[] = {
        {Variant(int16_t(169)), Variant(int16_t(5)), Variant(int16_t(1)), kNulo, "COLOMBIA|ANTIOQUIA|MEDELLIN|"},
        {Variant(int16_t(169)), Variant(int16_t(11)), Variant(int16_t(1)), Variant(int16_t(2)),
         "COLOMBIA|BOGOTA D.C.|BOGOTA D.C.|CHAPINERO"},
        {Variant(int32_t(169)), Variant(int32_t(25)), Variant(int32_t(754)), Variant(int32_t(0)),
         "COLOMBIA|CUNDINAMARCA|SOACHA|"},
        {Variant(int16_t(169)), Variant(int16_t(11)), Variant(int16_t(1)), Variant(int16_t(99)),
         "COLOMBIA|BOGOTA D.C.|BOGOTA D.C.|NO EXISTE"},
        // A missing department does not stop the other lookups.
        {Variant(int16_t(239)), Variant(int16_t(5)), Variant(int16_t(1)), kNulo, "ECUADOR|NO EXISTE|NO EXISTE|"},
        {Variant(int16_t(169)), Variant(int16_t(76)), Variant(int16_t(2)), Variant(), "COLOMBIA|VALLE DEL CAUCA|NO EXISTE|"},
        {Variant(int16_t(1)), Variant(int16_t(5)), Variant(int16_t(1)), Variant(int16_t(1)),
         "NO EXISTE|NO EXISTE|NO EXISTE|NO EXISTE"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(Nombres(c.Pais, c.Dpto, c.Mpio, c.Loca), QString::fromUtf8(c.Esperado)) << c.Esperado;
}

// The filters hide code 0 at each level, even when the table has such a row.
TEST_F(Lugares, ElCodigoCeroNoExiste) {
    Db.ExecSQL(QStringLiteral("INSERT INTO gn_paise (cod_pais, nom_pais) VALUES (0, 'NINGUNO')"));
    Db.ExecSQL(QStringLiteral("INSERT INTO gn_divip VALUES (0, 0, 0, 0, 'NINGUNO')"));
    const QString r = Nombres(Variant(int16_t(0)), Variant(int16_t(0)), Variant(int16_t(0)), Variant(int16_t(0)));
    Db.ExecSQL(QStringLiteral("DELETE FROM gn_paise WHERE cod_pais = 0"));
    Db.ExecSQL(QStringLiteral("DELETE FROM gn_divip WHERE cod_pais = 0"));
    EXPECT_EQ(r, "NO EXISTE|NO EXISTE|NO EXISTE|");
}

// Loaded once per module, whatever connection a later call brings; a new module (the next
// session) loads them again and sees what changed meanwhile.
TEST_F(Lugares, CargadasUnaVezPorSesion) {
    const size_t antes = Cargas();
    EXPECT_EQ(Nombres(Variant(int16_t(169)), Variant(int16_t(8)), Variant(int16_t(758)), kNulo),
              "COLOMBIA|ATLANTICO|SOLEDAD|");
    ASSERT_EQ(Cargas(), antes + 4);
    const auto& p = gnlibretest::Servidor().Peticiones;
    EXPECT_EQ(p[p.size() - 4].Sentencia, "select * from gn_paise");
    EXPECT_EQ(p[p.size() - 1].Sentencia,
              "select cod_pais,cod_dpto,cod_mpio,cod_loca,nom_mpio from gn_divip where cod_loca > 0");

    Db.ExecSQL(QStringLiteral("UPDATE gn_paise SET nom_pais = 'COLOMBIA (NUEVO)' WHERE cod_pais = 169"));
    auto otra = gnlibretest::Conectar();
    EXPECT_EQ(Nombres(Variant(int16_t(169)), Variant(int16_t(11)), Variant(int16_t(1)), Variant(int16_t(11)), otra.get()),
              "COLOMBIA|BOGOTA D.C.|BOGOTA D.C.|SUBA");
    EXPECT_EQ(Cargas(), antes + 4);
    for (auto* q : {Dtm->QryPais, Dtm->QryDpto, Dtm->QryMpio, Dtm->QryLoca})
        EXPECT_EQ(q->RemoteServer(), Cnx.get()) << q->Name().toStdString();

    Dtm = std::make_unique<TDtmGnLibre>();
    const QString nuevo = Nombres(Variant(int16_t(169)), Variant(int16_t(5)), Variant(int16_t(88)), kNulo, otra.get());
    Db.ExecSQL(QStringLiteral("UPDATE gn_paise SET nom_pais = 'COLOMBIA' WHERE cod_pais = 169"));
    EXPECT_EQ(nuevo, "COLOMBIA (NUEVO)|ANTIOQUIA|BELLO|");
    EXPECT_EQ(Cargas(), antes + 8);
}

// A lookup that cannot be loaded raises the provider's error; those loaded before stay open
// and the next call loads only what is missing.
TEST_F(Lugares, UnaCargaFallidaDejaAbiertasLasAnteriores) {
    const QStringList sentencia = Dtm->QryMpio->SQL();
    Dtm->QryMpio->SetSQL({QStringLiteral("select * from gn_ninguna")});
    QString p, d, m, l;
    EXPECT_THROW(Dtm->LocalQuerys(Cnx.get(), Variant(int16_t(169)), Variant(int16_t(5)), Variant(int16_t(1)), kNulo,
                                  p, d, m, l),
                 rtl::Exception);
    EXPECT_TRUE(Dtm->QryPais->Active() && Dtm->QryDpto->Active());
    EXPECT_FALSE(Dtm->QryMpio->Active() || Dtm->QryLoca->Active());
    Dtm->QryMpio->SetSQL(sentencia);
    const size_t antes = Cargas();
    EXPECT_EQ(Nombres(Variant(int16_t(169)), Variant(int16_t(5)), Variant(int16_t(1)), kNulo), "COLOMBIA|ANTIOQUIA|MEDELLIN|");
    EXPECT_EQ(Cargas(), antes + 2);
}

class DiviPol : public Lugares {
protected:
    void SetUp() override {
        Lugares::SetUp();
        for (const char* n : {"PAIS", "DPTO", "MPIO", "LOCA"})
            Destino.FieldDefs().Add(QString::fromLatin1(n), db::TFieldType::ftString, 30);
        Destino.CreateDataSet();
        Destino.Append();
    }
    void TearDown() override {
        gnlibretest::Servidor().Rechazar = false;
        Lugares::TearDown();
    }
    QString Campos() const {
        QStringList r;
        for (const auto& f : Destino.Fields()) r << f->AsString();
        return r.join(u'|');
    }
    const std::vector<Variant>& Llegada() const { return gnlibretest::Servidor().Llamadas.back().Argumentos; }
    const QStringList kCampos = {"PAIS", "DPTO", "MPIO", "LOCA"};
    db::TClientDataSet Destino;
};

TEST_F(DiviPol, NombresDelServidorEnLosCampos) {
    TDtmGnLibre::DiviPol(Cnx.get(), &Destino, {Variant(int16_t(169)), Variant(int16_t(11)), Variant(int16_t(1)), Variant(int16_t(3))},
                         kCampos);
    EXPECT_EQ(Campos(), "COLOMBIA|BOGOTA D.C.|BOGOTA D.C.|SANTA FE");
    // The call's shape: the values, an empty array, an empty error text.
    ASSERT_EQ(Llegada().size(), 3u);
    EXPECT_EQ(Llegada()[1].Count(), 0);
    EXPECT_TRUE(Llegada()[2].IsString() && Llegada()[2].AsString().isEmpty());

    // A null value goes as a byte 0 (the server then leaves the locality empty); texts go as
    // automation strings; fewer names than answers write only those.
    TDtmGnLibre::DiviPol(Cnx.get(), &Destino, {Variant("169"), Variant(int16_t(68)), Variant(int16_t(307)), kNulo},
                         {"PAIS", "DPTO", "MPIO"});
    EXPECT_EQ(Llegada()[0][3].VarType(), rtl::varByte);
    EXPECT_EQ(Llegada()[0][3].AsInteger(), 0);
    EXPECT_EQ(Llegada()[0][0].VarType(), rtl::varOleStr);
    EXPECT_EQ(Campos(), "COLOMBIA|SANTANDER|GIRON|SANTA FE");
}

TEST_F(DiviPol, SinCamposLlamaYNoEscribe) {
    const size_t antes = gnlibretest::Servidor().Llamadas.size();
    TDtmGnLibre::DiviPol(Cnx.get(), &Destino, {Variant(int16_t(169)), Variant(int16_t(5)), Variant(int16_t(1))}, {});
    EXPECT_EQ(gnlibretest::Servidor().Llamadas.size(), antes + 1);
    EXPECT_EQ(Campos(), "|||");
}

TEST_F(DiviPol, Errores) {
    auto mensaje = [&](const rtl::VariantArray& valores, const QStringList& campos) {
        try {
            TDtmGnLibre::DiviPol(Cnx.get(), &Destino, valores, campos);
        } catch (const rtl::Exception& e) {
            return e.Message();
        }
        return QStringLiteral("(sin error)");
    };
    // The server's refusal: its text is the message and nothing is written.
    EXPECT_EQ(mensaje({Variant(int16_t(169))}, kCampos),
              "DiviPol espera un arreglo con país, departamento, municipio y localidad");
    EXPECT_EQ(Campos(), "|||");

    // A failure result with no text: an error with an empty message.
    auto& srv = gnlibretest::Servidor();
    srv.Rechazar = true;
    srv.RespuestaRechazo = Variant(int32_t(-1));
    srv.TextoRechazo.clear();
    EXPECT_EQ(mensaje({Variant(int16_t(169)), Variant(int16_t(5)), Variant(int16_t(1))}, kCampos), "");
    srv.Rechazar = false;

    // An unknown field, or more names than answers: the fields before keep their new values.
    const rtl::VariantArray medellin = {Variant(int16_t(169)), Variant(int16_t(5)), Variant(int16_t(1)), Variant(int16_t(0))};
    EXPECT_EQ(mensaje(medellin, {"PAIS", "NINGUNO", "MPIO"}), "Campo 'NINGUNO' no encontrado");
    EXPECT_EQ(Campos(), "COLOMBIA|||");
    EXPECT_EQ(mensaje(medellin, {"PAIS", "DPTO", "MPIO", "LOCA", "PAIS"}),
              "Índice de matriz de variantes fuera de los límites");
    EXPECT_EQ(Campos(), "COLOMBIA|ANTIOQUIA|MEDELLIN|");
}

} // namespace
