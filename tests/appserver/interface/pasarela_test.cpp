// The local stand-in of the ERP: its acceptance rules, line numbers and what it posts.
#include "demo.h"

#include "appserver/interface/libroerp.h"
#include "appserver/interface/pasarelalocal.h"

#include <gtest/gtest.h>

using namespace interfaz;

namespace {

// The check digit is worked out from the NIT, so the record passes as it stands and a test spoils
// only the field it is about. The NIT itself can still be at fault, as with Bueno(0).
TTercero Bueno(int64_t nit) { return {nit, DigitoVerificacion(nit), "C", "Ana", "Rojas", "Calle 1", "6015550000", ""}; }

int Filas(appserver::TDatabase& db, const QString& sql) {
    QSqlQuery q = db.Exec(sql);
    return q.next() ? q.value(0).toInt() : -1;
}

// The members build on one another in declaration order: the book needs the database and the
// gateway needs the book, so they must not be reordered.
class Pasarela : public ::testing::Test {
protected:
    ifacetest::TDemo Demo{0};
    // The comma operator creates the ERP's tables first and then yields the database, so the
    // tables are there before the book is built on it.
    TLibroErpSql Libro{(CrearTablasErp(*Demo.Db), *Demo.Db), "DEMO"};
    TPasarelaLocal Erp{Libro};
};

}  // namespace

TEST_F(Pasarela, TercerosRechazaCadaFaltaEnSuLineaYRegistraLosDemas) {
    std::vector<TTercero> t{Bueno(800197268), Bueno(900123456), Bueno(15), Bueno(4), Bueno(11), Bueno(0)};
    t[1].DigVeri = 9;       // line 2: wrong check digit
    t[2].Nombre = "  ";     // line 3: blank name
    t[3].Telefono.clear();  // line 4: no phone, and no surname
    t[3].Apellido.clear();
    std::vector<int> avance;
    // The callback gets the 1-based number of the line, for refused lines as well as accepted
    // ones; hence 1 to 6 although four records fail.
    const TResultadoEnvio r = Erp.EnviarTerceros(1, TClaseTercero::Proveedor, t, [&](int i) { avance.push_back(i); });
    EXPECT_EQ(avance, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(r.Rechazos.size(), 5u);
    const struct {
        int Linea;
        const char* Valor;
        const char* Detalle;
    } esperado[] = {
        {2, "9", "El dígito de verificación 9 no corresponde al NIT 900123456"},
        {3, "", "El nombre es obligatorio para el tercero 15"},
        {4, "", "El apellido es obligatorio para el tercero 4"},
        {4, "", "El teléfono es obligatorio para el tercero 4"},
        {6, "0", "El NIT 0 no es un número positivo de hasta 15 dígitos"},
    };
    for (size_t i = 0; i < std::size(esperado); ++i) {
        EXPECT_EQ(r.Rechazos[i].Linea, esperado[i].Linea) << i;
        EXPECT_EQ(r.Rechazos[i].TipoReg, kTipoProveedor);
        EXPECT_EQ(r.Rechazos[i].Valor, QString::fromUtf8(esperado[i].Valor)) << i;
        EXPECT_EQ(r.Rechazos[i].Detalle, QString::fromUtf8(esperado[i].Detalle)) << i;
    }
    EXPECT_EQ(r.Aceptados, 2);
    EXPECT_EQ(Filas(*Demo.Db, "SELECT COUNT(*) FROM SI_TERCE WHERE IND_PROV = 'S'"), 2);

    // Sent again as a customer, a known third party keeps its supplier mark.
    Erp.EnviarTerceros(1, TClaseTercero::Cliente, {Bueno(800197268)});
    EXPECT_EQ(Filas(*Demo.Db, "SELECT COUNT(*) FROM SI_TERCE WHERE IND_PROV = 'S' AND IND_CLIE = 'S'"), 1);
}

TEST_F(Pasarela, ComprobanteSoloSeRegistraCompletoYBalanceado) {
    const auto linea = [](const char* cuenta, const char* nat, double valor) {
        TMovimiento m;
        m.CodCuen = cuenta;
        m.NatTran = nat;
        m.ValTran = valor;
        return m;
    };
    const struct {
        const char* Caso;
        int32_t Consecutivo;
        std::vector<TMovimiento> Lineas;
        std::vector<std::pair<int, QString>> Rechazos;  // line, value at fault
    } casos[] = {
        {"desbalanceado", 7, {linea("510506", "D", 100.10), linea("250505", "C", 100)}, {{1, "0.10"}}},
        {"cuenta inexistente", 7, {linea("510506", "D", 50), linea("999999", "C", 50)}, {{3, "999999"}}},
        {"valor cero y naturaleza",
         7,
         {linea("510506", "D", 0), linea("250505", "X", 10), linea("237005", "C", 0)},
         {{2, "0.00"}, {3, "X"}, {4, "0.00"}}},
        {"consecutivo no positivo", 0, {linea("510506", "D", 5), linea("250505", "C", 5)}, {{1, "0"}}},
    };
    for (const auto& c : casos) {
        const TResultadoEnvio r = Erp.EnviarComprobante(1, {c.Consecutivo, ifacetest::kFechaProceso, c.Lineas});
        std::vector<std::pair<int, QString>> vistos;
        for (const TRechazo& x : r.Rechazos)
            vistos.emplace_back(x.Linea, x.Valor);
        EXPECT_EQ(vistos, c.Rechazos) << c.Caso;
        EXPECT_FALSE(r.ComprobanteRegistrado) << c.Caso;
    }
    EXPECT_EQ(Filas(*Demo.Db, "SELECT COUNT(*) FROM SI_COMPR"), 0);

    // As binary doubles 0.1 + 0.2 is not equal to 0.3, so this document passes only if the balance
    // check does not compare raw sums. Consecutive 7 is still free because the refused documents
    // above registered nothing.
    const TComprobante bueno{
        7, ifacetest::kFechaProceso, {linea("510506", "D", 0.1), linea("510506", "D", 0.2), linea("250505", "C", 0.3)}};
    EXPECT_TRUE(Erp.EnviarComprobante(1, bueno).ComprobanteRegistrado);
    const TResultadoEnvio otra = Erp.EnviarComprobante(1, bueno);
    ASSERT_EQ(otra.Rechazos.size(), 1u);
    EXPECT_EQ(otra.Rechazos[0].Detalle, QStringLiteral("El comprobante 7 ya fue registrado"));
    EXPECT_EQ(Filas(*Demo.Db, "SELECT COUNT(*) FROM SI_COMPR"), 1);
}
