// vnerpd over HTTPS: the local gateway's rejections and line numbers, one post per key, a
// consecutive posted under another key, the status call, refused requests, and one key sent
// from several clients at once.
#include "appserver/interface/digitoverificacion.h"
#include "appserver/interface/formatoerp.h"
#include "appserver/interface/pasarelalocal.h"
#include "tests/erp/erpprocess.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

using namespace interfaz;
using nlohmann::json;

namespace {

// Estado stays 0 and Cuerpo null when no HTTP response came back, for example on a failed
// connection or certificate check, so a test that expects 200 or 403 fails on the status instead
// of reading an empty answer as one.
struct TRespuesta {
    int Estado = 0;
    json Cuerpo;
};

// Builds a client of its own for each call, which lets several threads call it at once, and checks
// the server's certificate against the CA of the process under test. The defaults are the user and
// password that the posting tests rely on.
TRespuesta Post(erptest::TErpProcess& erp, const char* ruta, const json& cuerpo, const char* usuario = "NOMINA",
                const char* clave = "demo") {
    httplib::SSLClient c("127.0.0.1", erp.Puerto());
    c.set_ca_cert_path(erp.Ca().toStdString());
    c.enable_server_certificate_verification(true);
    c.set_basic_auth(usuario, clave);
    const auto r = c.Post(ruta, cuerpo.dump(), "application/json");
    if (!r) return {};
    // Parsing runs with exceptions off: a body that is not JSON becomes a discarded value, and the
    // caller's expectations report it instead of an exception ending the test.
    return {r->status, json::parse(r->body, nullptr, false)};
}

// One debit and one credit line, equal by default so that the voucher balances. Passing two
// different amounts unbalances it: Comprobante(9, 100, 90) is off by 10.
TComprobante Comprobante(int32_t consecutivo, double debito = 1500.25, double credito = 1500.25) {
    TComprobante c;
    c.Consecutivo = consecutivo;
    c.Fecha = rtl::EncodeDate(2017, 5, 31);
    c.Lineas = {{"51050601", "900123456", "100", "D", debito, {}}, {"25050501", "900123456", "100", "C", credito, {}}};
    return c;
}

// The company is fixed at 1. For a voucher the consecutive must equal the voucher's own, since the
// server answers 400 when they differ; third-party batches leave it at 0.
TClaveErp Clave(const char* interfaz, const char* corrida, int32_t consecutivo = 0) {
    return {1, QString::fromLatin1(interfaz), QString::fromLatin1(corrida), consecutivo};
}

// The local gateway over books with the demo's chart and nothing posted.
class TLibroMemoria : public ILibroErp {
public:
    // The same four accounts for whatever company is asked. The 99999999 used in the rejection
    // test is not among them.
    QSet<QString> Cuentas(int16_t) override { return {"51050601", "25050501", "51056801", "23700501"}; }
    // No consecutive is ever taken here, so what this gateway refuses comes from the voucher's
    // content and not from earlier postings.
    bool ComprobanteExiste(int16_t, int32_t) override { return false; }
    void RegistrarTerceros(int16_t, TClaseTercero, const std::vector<const TTercero*>&) override {}
    // Reports success and keeps nothing, so an expected result can be worked out without leaving
    // state behind for the next call.
    bool RegistrarComprobante(int16_t, const TComprobante&, double, double, const TReclamo&) override { return true; }
};

// Each test gets a server process of its own. The tests count whole tables and expect exact
// totals, such as 0 rows in SI_COMPR, so they depend on books that start empty.
class VnerpdTest : public ::testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, so the bodies use Erp
    // without checking it for null.
    void SetUp() override {
        if (!erptest::TErpProcess::PgDisponible()) GTEST_SKIP() << "PostgreSQL de pruebas no configurado";
        Erp = std::make_unique<erptest::TErpProcess>();
        ASSERT_GT(Erp->Puerto(), 0) << Erp->Salida().toStdString();
    }
    std::unique_ptr<erptest::TErpProcess> Erp;
};

TEST_F(VnerpdTest, AVoucherIsPostedOncePerKeyAndItsConsecutiveOnce) {
    const TClaveErp clave = Clave("comprobante", "{corrida-1}", 7);
    const TRespuesta r = Post(*Erp, "/v1/comprobante", ComprobanteAJson(clave, Comprobante(7)));
    ASSERT_EQ(r.Estado, 200) << r.Cuerpo.dump();
    EXPECT_EQ(r.Cuerpo["estado"], "registrado");
    EXPECT_EQ(r.Cuerpo["repetida"], false);
    const TResultadoEnvio primero = ResultadoDeJson(r.Cuerpo["resultado"]);
    EXPECT_TRUE(primero.ComprobanteRegistrado);
    // The two counts differ even for a voucher that posts in full: 3 sent against 2 accepted,
    // where 2 is also the number of rows found in SI_MOVIM below.
    EXPECT_EQ(primero.Enviados, 3);
    EXPECT_EQ(primero.Aceptados, 2);

    // The same key again, even with other lines: the first answer, nothing posted again.
    const TRespuesta otra = Post(*Erp, "/v1/comprobante", ComprobanteAJson(clave, Comprobante(7, 9, 9)));
    ASSERT_EQ(otra.Estado, 200);
    EXPECT_EQ(otra.Cuerpo["repetida"], true);
    EXPECT_EQ(otra.Cuerpo["resultado"], r.Cuerpo["resultado"]);
    EXPECT_EQ(Erp->Contar("SELECT COUNT(*) FROM SI_COMPR WHERE COD_EMPR = 1 AND NUM_COMP = 7"), 1);
    EXPECT_EQ(Erp->Contar("SELECT COUNT(*) FROM SI_MOVIM WHERE COD_EMPR = 1 AND NUM_COMP = 7"), 2);
    // The amount tells which request was posted. The repeat carried 9 on both lines, so had it
    // replaced the first, no row with 1500.25 would be left.
    EXPECT_EQ(Erp->Contar("SELECT COUNT(*) FROM SI_MOVIM WHERE NUM_COMP = 7 AND NUM_LINE = 2 AND VAL_MOVI = 1500.25"),
              1);

    // The same consecutive under another run's key is refused, and that answer is kept too.
    const TClaveErp otraClave = Clave("comprobante", "{corrida-2}", 7);
    const TRespuesta dup = Post(*Erp, "/v1/comprobante", ComprobanteAJson(otraClave, Comprobante(7)));
    // A refusal by the books still travels as HTTP 200, with the reason inside the result. The
    // 400, 401 and 403 codes are for requests that are not taken at all.
    ASSERT_EQ(dup.Estado, 200);
    EXPECT_EQ(dup.Cuerpo["estado"], "rechazado");
    const TResultadoEnvio rechazo = ResultadoDeJson(dup.Cuerpo["resultado"]);
    ASSERT_EQ(rechazo.Rechazos.size(), 1u);
    EXPECT_EQ(rechazo.Rechazos[0].Linea, 1);
    EXPECT_EQ(rechazo.Rechazos[0].TipoReg, kTipoDocumento);
    EXPECT_EQ(rechazo.Rechazos[0].Detalle, "El comprobante 7 ya existe");

    // The status of each key, and of one never sent.
    const json estados[][2] = {{ClaveAJson(clave), "registrado"},
                               {ClaveAJson(otraClave), "rechazado"},
                               {ClaveAJson(Clave("comprobante", "{corrida-3}", 7)), "desconocido"}};
    for (const auto& [k, esperado] : estados) {
        const TRespuesta e = Post(*Erp, "/v1/estado", {{"clave", k}});
        ASSERT_EQ(e.Estado, 200);
        EXPECT_EQ(e.Cuerpo["estado"], esperado) << k.dump();
    }
    EXPECT_EQ(Post(*Erp, "/v1/estado", {{"clave", ClaveAJson(clave)}}).Cuerpo["resultado"], r.Cuerpo["resultado"]);
}

// The expected results are computed in this process by TPasarelaLocal over the in-memory books,
// then compared as JSON with the server's answer, so a change in the gateway's rules moves both
// sides together.
TEST_F(VnerpdTest, RejectionsAndLineNumbersAreTheLocalGatewaysOwn) {
    // Faults of several kinds in one voucher: 100 against 90, a line with an unlisted account and
    // an "X" where the others have "D" or "C", and a line with a negative amount.
    TComprobante c = Comprobante(9, 100, 90);
    c.Lineas.push_back({"99999999", "", "", "X", 0, {}});
    c.Lineas.push_back({"51056801", "", "", "D", -5, {}});
    TLibroMemoria memoria;
    TPasarelaLocal local(memoria);
    const TResultadoEnvio esperado = local.EnviarComprobante(1, c);
    // Without a minimum of rejections, the comparison below would also pass if both sides accepted
    // the voucher.
    ASSERT_GE(esperado.Rechazos.size(), 4u);
    const TRespuesta r = Post(*Erp, "/v1/comprobante", ComprobanteAJson(Clave("comprobante", "{r}", 9), c));
    ASSERT_EQ(r.Estado, 200) << r.Cuerpo.dump();
    EXPECT_EQ(r.Cuerpo["estado"], "rechazado");
    EXPECT_EQ(r.Cuerpo["resultado"], ResultadoAJson(esperado));
    EXPECT_EQ(Erp->Contar("SELECT COUNT(*) FROM SI_COMPR"), 0);

    // Third parties: the faulty lines refused by number, the others posted; the batch again
    // under its key posts nothing, under another key updates the same rows.
    std::vector<TTercero> t(3);
    t[0] = {900123456, DigitoVerificacion(900123456), "N", "ANA", "PEREZ", "CALLE 1", "555", ""};
    // The same number as the next entry, but with 0 as its check digit and no surname. It is the
    // one refused, which leaves 2 accepted out of 3.
    t[1] = {800987654, 0, "N", "LUIS", "", "CALLE 2", "555", ""};
    t[2] = {800987654, DigitoVerificacion(800987654), "N", "LUIS", "ROJAS", "CALLE 2", "555", ""};
    const TResultadoEnvio tEsperado = local.EnviarTerceros(1, TClaseTercero::Cliente, t);
    const TClaveErp clave = Clave("clientes", "{t}");
    const TRespuesta rt = Post(*Erp, "/v1/terceros", TercerosAJson(clave, t));
    ASSERT_EQ(rt.Estado, 200) << rt.Cuerpo.dump();
    // A batch counts as posted although one of its lines was refused, whereas a voucher with
    // faulty lines posts nothing.
    EXPECT_EQ(rt.Cuerpo["estado"], "registrado");
    EXPECT_EQ(rt.Cuerpo["resultado"], ResultadoAJson(tEsperado));
    EXPECT_EQ(tEsperado.Aceptados, 2);
    // The number of stored keys before the repeat; the same number afterwards shows that the
    // repeat added none.
    const qint64 hora = Erp->Contar("SELECT COUNT(*) FROM SI_CLAVE");
    EXPECT_EQ(Post(*Erp, "/v1/terceros", TercerosAJson(clave, t)).Cuerpo["repetida"], true);
    EXPECT_EQ(Erp->Contar("SELECT COUNT(*) FROM SI_CLAVE"), hora);
    // The request carries no class apart from its key, so it is the name "proveedores" that makes
    // these rows suppliers.
    EXPECT_EQ(Post(*Erp, "/v1/terceros", TercerosAJson(Clave("proveedores", "{t2}"), t)).Cuerpo["estado"],
              "registrado");
    EXPECT_EQ(Erp->Contar("SELECT COUNT(*) FROM SI_TERCE WHERE COD_EMPR = 1"), 2);
    // Both flags on both rows: posting them as suppliers must not clear the mark they got as
    // customers.
    EXPECT_EQ(Erp->Contar("SELECT COUNT(*) FROM SI_TERCE WHERE IND_CLIE = 'S' AND IND_PROV = 'S'"), 2);
}

TEST_F(VnerpdTest, RequestsItCannotTakeAreRefusedAndPostNothing) {
    // A well-formed request, sent below only with a wrong password, to the wrong route or by a
    // user without company 1, so it must never post.
    const json bueno = ComprobanteAJson(Clave("comprobante", "{x}", 5), Comprobante(5));
    json otraEmpresa = ComprobanteAJson({3, "comprobante", "{x}", 5}, Comprobante(5));
    json desigual = ComprobanteAJson(Clave("comprobante", "{x}", 6), Comprobante(5));
    json sinLineas = bueno;
    sinLineas["comprobante"].erase("lineas");
    json interfaz = bueno;
    interfaz["clave"]["interfaz"] = "nomina";
    const struct {
        const char* Ruta;
        json Cuerpo;
        const char* Clave;
        int Estado;
    } casos[] = {{"/v1/comprobante", bueno, "mala", 401},
                 {"/v1/comprobante", otraEmpresa, "demo", 403},
                 {"/v1/comprobante", desigual, "demo", 400},
                 {"/v1/comprobante", sinLineas, "demo", 400},
                 {"/v1/terceros", bueno, "demo", 400},
                 {"/v1/comprobante", interfaz, "demo", 400},
                 {"/v1/comprobante", json::array({1}), "demo", 400}};
    for (const auto& k : casos) {
        const TRespuesta r = Post(*Erp, k.Ruta, k.Cuerpo, "NOMINA", k.Clave);
        EXPECT_EQ(r.Estado, k.Estado) << k.Cuerpo.dump();
        EXPECT_TRUE(r.Cuerpo.contains("error")) << r.Cuerpo.dump();
    }
    // The sum is 0 only if both tables are empty: a refused request stores neither a voucher nor
    // its key.
    EXPECT_EQ(Erp->Contar("SELECT COUNT(*) FROM SI_COMPR") + Erp->Contar("SELECT COUNT(*) FROM SI_CLAVE"), 0);

    // A user granted company 3 only may post there and nowhere else.
    ASSERT_EQ(Erp->Ejecutar({"--usuario", "contable", "3"}, "otra clave\n"), 0) << Erp->SalidaUltima().toStdString();
    // The 403 also shows that the name was recognised in capitals, since failed credentials give
    // 401.
    EXPECT_EQ(Post(*Erp, "/v1/comprobante", bueno, "CONTABLE", "otra clave").Estado, 403);
    EXPECT_EQ(Post(*Erp, "/v1/estado", {{"clave", otraEmpresa["clave"]}}, "contable", "otra clave").Estado, 200);
}

TEST_F(VnerpdTest, OneKeySentFromSeveralClientsAtOncePostsOnce) {
    const json cuerpo = ComprobanteAJson(Clave("comprobante", "{a la vez}", 11), Comprobante(11));
    // Sized before the threads start and not resized afterwards, so the element each thread writes
    // through its reference stays in place.
    std::vector<TRespuesta> r(6);
    std::vector<std::thread> hilos;
    for (auto& x : r)
        hilos.emplace_back([&] { x = Post(*Erp, "/v1/comprobante", cuerpo); });
    for (auto& h : hilos)
        h.join();
    int nuevas = 0;
    for (const auto& x : r) {
        ASSERT_EQ(x.Estado, 200) << x.Cuerpo.dump();
        EXPECT_EQ(x.Cuerpo["estado"], "registrado");
        // The comparison adds 1 for each answer that is not a repeat. Of the six, one must be new
        // and the other five must return the stored answer.
        nuevas += x.Cuerpo["repetida"] == false;
    }
    EXPECT_EQ(nuevas, 1);
    // Two rows are the lines of a single voucher; six separate postings would leave twelve.
    EXPECT_EQ(Erp->Contar("SELECT COUNT(*) FROM SI_MOVIM WHERE NUM_COMP = 11"), 2);
}

}  // namespace
