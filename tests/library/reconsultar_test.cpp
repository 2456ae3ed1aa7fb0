// Re-query of the log query on the demo's SQLite file and of a client dataset through the
// reference server's general-purpose provider: when it reads again, what it assigns, and its
// errors.
#include "library/UGnLibre.h"

#include "servidor.h"

#include "rtl/exceptions.h"
#include "tests/printers.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

using rtl::Variant;
using db::TFieldType;

// The message of the error a call raises, or "" when it raises none of the expected class.
template <typename E, typename F>
QString Error(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.Message();
    }
    return QString();
}

class ReConsulta : public ::testing::Test {
protected:
    void SetUp() override {
        gnlibretest::Servidor();
        qputenv("VARNEK_GNLIBRE_INI", Dir.filePath(QStringLiteral("ninguno.ini")).toUtf8());
        Dtm = std::make_unique<TDtmGnLibre>();
        Db = new SDatabase(Dtm.get(), QStringLiteral("DBPrueba"));
        Db->SetDriverName(QStringLiteral("SQLITE"));
        Db->SetDatabase(gnlibretest::BaseDeDatos());
        Q = Dtm->QryInsGnDloge;
        Q->SetConnection(Db);
        Q->AfterOpen = [this](db::TDataSet*) { ++Aperturas; };
        // A log of its own per test: number 900 + the test's serial.
        static int serie = 0;
        Log = 900 + ++serie;
    }
    void TearDown() override {
        Db->ExecSQL(QStringLiteral("DELETE FROM GN_DLOGE WHERE RMT_LOGP = %1").arg(Log));
        Dtm.reset();
        qunsetenv("VARNEK_GNLIBRE_INI");
    }
    void Linea(int Erro, const char* Texto, const char* Usua = "DEMO") {
        Db->ExecSQL(QStringLiteral("INSERT INTO GN_DLOGE VALUES ('DEMO', '2017-06-01 08:00:00', 'A', 1, %1, "
                                   "'%2', 'VNMTUPEX', '2017-06-01 00:00:00', %3, 7, '%4')")
                        .arg(Log)
                        .arg(QString::fromLatin1(Usua))
                        .arg(Erro)
                        .arg(QString::fromLatin1(Texto)));
    }
    // The five values GrabarLog gives: company, log, user, program, thread.
    rtl::VariantArray Clave(const char* Usua = "DEMO") const {
        return {Variant(int16_t(1)), Variant(int32_t(Log)), Variant(QString::fromLatin1(Usua)),
                Variant(QStringLiteral("VNMTUPEX")), Variant(int32_t(7))};
    }
    QStringList Textos() const {
        QStringList r;
        for (int i = 0; i < Q->RecordCount(); ++i)
            r << Q->ValueAt(i, Q->FieldByName(QStringLiteral("TXT_ERRO"))->FieldNo()).AsString();
        return r;
    }

    QTemporaryDir Dir;
    std::unique_ptr<TDtmGnLibre> Dtm;
    SDatabase* Db = nullptr;
    SQuery* Q = nullptr;
    int Aperturas = 0;
    int Log = 0;
};

TEST_F(ReConsulta, MismosValoresSoloRebobinaYOtrosLeenDeNuevo) {
    Linea(1, "uno");
    Linea(2, "dos");
    TDtmGnLibre::ReConsultar(Q, Clave());
    ASSERT_TRUE(Q->Active());
    EXPECT_EQ(Aperturas, 1);
    EXPECT_EQ(Textos(), QStringList({"uno", "dos"}));

    // Same values: not read again (a new row stays unseen), only back on the first row.
    Linea(3, "tres");
    Q->Last();
    TDtmGnLibre::ReConsultar(Q, Clave());
    EXPECT_EQ(Aperturas, 1);
    EXPECT_EQ(Q->RecNo(), 1);
    EXPECT_EQ(Q->RecordCount(), 2);

    // The unforced form with false, and a value of another kind that is equal, read nothing.
    rtl::VariantArray texto = Clave();
    texto[1] = Variant(QString::number(Log));
    TDtmGnLibre::ReConsultar(Q, texto, false);
    EXPECT_EQ(Aperturas, 1);

    // Forced: closed, reassigned, reopened, rewound.
    Q->Last();
    TDtmGnLibre::ReConsultar(Q, Clave(), true);
    EXPECT_EQ(Aperturas, 2);
    EXPECT_EQ(Q->RecNo(), 1);
    EXPECT_EQ(Textos(), QStringList({"uno", "dos", "tres"}));

    // A changed value reads the rows of the new key.
    Linea(1, "otro usuario", "OTRO");
    TDtmGnLibre::ReConsultar(Q, Clave("OTRO"));
    EXPECT_EQ(Aperturas, 3);
    EXPECT_EQ(Textos(), QStringList({"otro usuario"}));
}

TEST_F(ReConsulta, UnValorNuloLeeDeNuevoYConservaElParametro) {
    Linea(1, "uno");
    TDtmGnLibre::ReConsultar(Q, Clave());
    Linea(2, "dos");
    rtl::VariantArray v = Clave();
    v[2] = Variant::Null();
    v[4] = Variant();  // unassigned
    TDtmGnLibre::ReConsultar(Q, v);
    EXPECT_EQ(Aperturas, 2);
    EXPECT_EQ(Q->ParamByName(QStringLiteral("PST_COD_USUA")).Value().AsString(), "DEMO");
    EXPECT_EQ(Q->ParamByName(QStringLiteral("PIN_RMT_THRD")).Value().AsInteger(), 7);
    EXPECT_EQ(Textos(), QStringList({"uno", "dos"}));
}

TEST_F(ReConsulta, CerradoConMenosValoresUsaLosDeAntes) {
    Linea(1, "uno");
    TDtmGnLibre::ReConsultar(Q, Clave());
    Q->Close();
    TDtmGnLibre::ReConsultar(Q, {Variant(int16_t(1)), Variant(int32_t(Log))});
    EXPECT_TRUE(Q->Active());
    EXPECT_EQ(Textos(), QStringList({"uno"}));
    // An empty list always reads again, with the values kept.
    TDtmGnLibre::ReConsultar(Q, {});
    EXPECT_EQ(Aperturas, 3);
}

TEST_F(ReConsulta, SinResultadoQuedaAbiertaYVacia) {
    TDtmGnLibre::ReConsultar(Q, Clave());
    EXPECT_TRUE(Q->Active());
    EXPECT_TRUE(Q->IsEmpty());
}

TEST_F(ReConsulta, Errores) {
    // A parameter never given a value: named by its position from 1 and the query's name.
    EXPECT_EQ(Error<rtl::Exception>([&] { TDtmGnLibre::ReConsultar(Q, {}); }),
              "No se ha asignado el parámetro 1 de la consulta QryInsGnDloge");
    EXPECT_FALSE(Q->Active());
    // The values given before the missing one are kept.
    EXPECT_EQ(Error<rtl::Exception>([&] {
                  TDtmGnLibre::ReConsultar(Q, {Variant(int16_t(1)), Variant(), Variant(QStringLiteral("DEMO"))});
              }),
              "No se ha asignado el parámetro 2 de la consulta QryInsGnDloge");
    EXPECT_EQ(Q->ParamByName(QStringLiteral("PST_COD_USUA")).AsString(), "DEMO");

    // A text that is not a number for an integer parameter: the conversion error, closed.
    rtl::VariantArray v = Clave();
    v[1] = Variant(QStringLiteral("cinco"));
    EXPECT_THROW(TDtmGnLibre::ReConsultar(Q, v), rtl::Exception);
    EXPECT_FALSE(Q->Active());

    // More values than parameters: the list's index error, closed or open.
    rtl::VariantArray largo = Clave();
    largo.push_back(Variant(int32_t(1)));
    EXPECT_EQ(Error<rtl::EListError>([&] { TDtmGnLibre::ReConsultar(Q, largo); }),
              "Índice de lista fuera de límites (5)");
    TDtmGnLibre::ReConsultar(Q, Clave());
    EXPECT_EQ(Error<rtl::EListError>([&] { TDtmGnLibre::ReConsultar(Q, largo); }),
              "Índice de lista fuera de límites (5)");
    EXPECT_TRUE(Q->Active());  // the walk failed before anything was closed

    // A company code beyond 16 bits is refused, not cut to another company's code.
    rtl::VariantArray empresa = Clave();
    empresa[0] = Variant(int32_t(65537));
    EXPECT_EQ(Error<rtl::ERangeError>([&] { TDtmGnLibre::ReConsultar(Q, empresa); }),
              "Valor fuera de rango para el parámetro 1 de la consulta QryInsGnDloge: 65537 "
              "(permitido de -32768 a 32767)");
    EXPECT_FALSE(Q->Active());
}

// What a value becomes in a parameter, by the parameter's declared type or the value's kind.
TEST_F(ReConsulta, AsignacionPorTipo) {
    const rtl::TDateTime fecha = rtl::EncodeDate(2017, 6, 15);
    struct Caso {
        TFieldType Declarado;
        Variant Valor;
        TFieldType Queda;
        uint16_t Clase;
        Variant Esperado;
    } casos[] = {
        {TFieldType::ftString, Variant(fecha), TFieldType::ftString, rtl::varUString, Variant(Variant(fecha).AsString())},
        {TFieldType::ftString, Variant(int32_t(42)), TFieldType::ftString, rtl::varUString, Variant("42")},
        {TFieldType::ftSmallint, Variant("12"), TFieldType::ftSmallint, rtl::varSmallint, Variant(int16_t(12))},
        {TFieldType::ftSmallint, Variant(int32_t(-32768)), TFieldType::ftSmallint, rtl::varSmallint, Variant(int16_t(-32768))},
        {TFieldType::ftInteger, Variant(3.5), TFieldType::ftInteger, rtl::varInteger, Variant(int32_t(4))},
        {TFieldType::ftWord, Variant(int16_t(9)), TFieldType::ftInteger, rtl::varInteger, Variant(int32_t(9))},
        {TFieldType::ftByte, Variant("200"), TFieldType::ftInteger, rtl::varInteger, Variant(int32_t(200))},
        {TFieldType::ftCurrency, Variant(int32_t(7)), TFieldType::ftFloat, rtl::varDouble, Variant(7.0)},
        {TFieldType::ftDate, Variant("15/06/2017"), TFieldType::ftDate, rtl::varDate, Variant(fecha)},
        {TFieldType::ftDateTime, Variant(fecha.Value + 0.5), TFieldType::ftDateTime, rtl::varDate,
         Variant(rtl::TDateTime(fecha.Value + 0.5))},
        // Undeclared: by the value's kind.
        {TFieldType::ftUnknown, Variant(fecha), TFieldType::ftDateTime, rtl::varDate, Variant(fecha)},
        {TFieldType::ftUnknown, Variant(int16_t(5)), TFieldType::ftSmallint, rtl::varSmallint, Variant(int16_t(5))},
        {TFieldType::ftUnknown, Variant(uint8_t(5)), TFieldType::ftInteger, rtl::varInteger, Variant(int32_t(5))},
        {TFieldType::ftUnknown, Variant(uint64_t(6)), TFieldType::ftInteger, rtl::varInteger, Variant(int32_t(6))},
        {TFieldType::ftUnknown, Variant(int64_t(6)), TFieldType::ftLargeint, rtl::varInt64, Variant(int64_t(6))},
        {TFieldType::ftUnknown, Variant(float(1.5)), TFieldType::ftFloat, rtl::varDouble, Variant(1.5)},
        {TFieldType::ftUnknown, Variant::FromOleStr("x"), TFieldType::ftString, rtl::varUString, Variant("x")},
        {TFieldType::ftUnknown, Variant(true), TFieldType::ftBoolean, rtl::varBoolean, Variant(true)},
        {TFieldType::ftMemo, Variant("nota"), TFieldType::ftMemo, rtl::varUString, Variant("nota")},
    };
    SQuery q(nullptr, QStringLiteral("QryValor"));
    q.SetConnection(Db);
    q.SetSQL({QStringLiteral("SELECT :PVALOR AS VALOR")});
    int n = 0;
    for (const Caso& c : casos) {
        db::TParam& p = q.Params()[0];
        p.SetDataType(c.Declarado);
        TDtmGnLibre::ReConsultar(&q, {c.Valor}, true);
        EXPECT_EQ(p.DataType(), c.Queda) << "caso " << n;
        EXPECT_EQ(p.Value().VarType(), c.Clase) << "caso " << n;
        EXPECT_TRUE(p.Value() == c.Esperado) << "caso " << n << ": " << p.Value().AsString().toStdString();
        EXPECT_TRUE(q.Active()) << "caso " << n;
        ++n;
    }
}

// The client dataset forms: the provider is asked again only when a value changed or when
// forced.
TEST(ReConsultaRemota, ElProveedorSoloSeLlamaCuandoCambianLosValores) {
    auto cnx = gnlibretest::Conectar();
    auto& srv = gnlibretest::Servidor();
    SClientDataSet c(nullptr, QStringLiteral("CdsWebse"));
    c.SetRemoteServer(cnx.get());
    c.SetProviderName(QStringLiteral("DtsWebse"));
    c.SetSQL({QStringLiteral("SELECT * FROM GN_WEBSE"), QStringLiteral("WHERE COD_EMPR = :PSMCOD_EMPR"),
              QStringLiteral("AND TIP_SERV = :PSTTIP_SERV")});
    c.Params()[0].SetDataType(TFieldType::ftSmallint);
    const size_t antes = srv.Peticiones.size();
    TDtmGnLibre::ReConsultar(&c, {Variant(int32_t(1)), Variant(QStringLiteral("C"))});
    ASSERT_EQ(srv.Peticiones.size(), antes + 1);
    EXPECT_EQ(srv.Peticiones.back().Parametros[0].Value().VarType(), rtl::varSmallint);
    EXPECT_EQ(c.FieldByName(QStringLiteral("WES_SERV"))->AsString(), "ERP local de demostración");
    TDtmGnLibre::ReConsultar(&c, {Variant(int16_t(1)), Variant(QStringLiteral("C"))});
    EXPECT_EQ(srv.Peticiones.size(), antes + 1);
    TDtmGnLibre::ReConsultar(&c, {Variant(int16_t(1)), Variant(QStringLiteral("C"))}, true);
    EXPECT_EQ(srv.Peticiones.size(), antes + 2);
    TDtmGnLibre::ReConsultar(&c, {Variant(int16_t(2)), Variant(QStringLiteral("C"))}, false);
    EXPECT_EQ(srv.Peticiones.size(), antes + 3);
    EXPECT_TRUE(c.Active() && c.IsEmpty());
}

} // namespace
