// Clean-up of a run's error log and process-registry row through the reference server's
// EjecutarSQL: the statements and values sent, the rows removed and kept, the failures.
#include "servidorlibreria.h"

#include "rtl/datetime.h"
#include "rtl/exceptions.h"

namespace {

using libtest::ServidorLibreria;
using rtl::Variant;

// The rows of one log key (company, session, user, program) in the three tables.
struct TClave {
    int16_t Empresa;
    int32_t Sesion;
    const char* Usuario;
    const char* Programa;
};

const TClave kCorrida{1, 77, "DEMO", "VNmTupex"};
// Each entry differs from kCorrida in just one part of the key, so a statement that left out one
// condition would delete one of these rows and be noticed.
const TClave kOtras[] = {{1, 77, "OTRO", "VNmTupex"},
                         {1, 77, "DEMO", "VNmOtro"},
                         {1, 78, "DEMO", "VNmTupex"},
                         {2, 77, "DEMO", "VNmTupex"}};

class Limpieza : public ServidorLibreria {
protected:
    // Sows the run and its four neighbours, so every test starts with rows to delete and rows that
    // must stay.
    void SetUp() override {
        ServidorLibreria::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked before using the database.
        if (IsSkipped() || HasFatalFailure()) return;
        Sembrar(kCorrida);
        for (const TClave& c : kOtras) Sembrar(c);
    }
    // Leaves two detail rows, one log header and one registry row per key.
    void Sembrar(const TClave& c) {
        const std::vector<Variant> v{c.Empresa, c.Sesion, c.Usuario, c.Programa};
        // The loop covers only the detail insert: one row for thread 0 and one for thread 1, which
        // is why the tests expect 2 in GN_DLOGE.
        for (int thrd : {0, 1})
            Sql("INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG,"
                " FEC_PROC, RMT_ERRO, RMT_THRD, TXT_ERRO) VALUES ('DEMO', ?, 'A', ?, ?, ?, ?, ?, 0, ?, 'x')",
                {rtl::Now(), v[0], v[1], v[2], v[3], rtl::Now(), thrd});
        Sql("INSERT INTO GN_LOGPR (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG)"
            " VALUES ('DEMO', ?, 'A', ?, ?, ?, ?)",
            {rtl::Now(), v[0], v[1], v[2], v[3]});
        Sql("INSERT INTO GN_RGPRO (COD_EMPR, RMT_IPRO, COD_USUA, COD_PROG) VALUES (?, ?, ?, ?)", v);
    }
    // Counts the rows of one key. The codes are trimmed on the table's side, so padding in the
    // stored columns does not hide a row.
    long long Filas(const char* tabla, const TClave& c) {
        // The registry table keeps the session number under another column name than the two log
        // tables.
        const QString ses = QString::fromLatin1(tabla) == u"GN_RGPRO" ? "RMT_IPRO" : "RMT_LOGP";
        return Contar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE COD_EMPR = ? AND %2 = ?"
                                     " AND TRIM(COD_USUA) = ? AND TRIM(COD_PROG) = ?")
                          .arg(QString::fromLatin1(tabla), ses),
                      {c.Empresa, c.Sesion, c.Usuario, c.Programa});
    }
    // The values of the n-th EjecutarSQL call the server received.
    const rtl::VariantArray& Enviado(size_t n) {
        const auto& l = Grabador->Llamadas;
        EXPECT_GT(l.size(), n);
        EXPECT_EQ(l.at(n).Metodo, "EjecutarSQL");
        return l.at(n).Argumentos.at(0).Elements();
    }
};

// The texts are compared character by character, so the runs of blanks belong to the expected
// value.
const QString kSentencia1 = QStringLiteral(" DELETE FROM GN_DLOGE  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)    AND (UPPER(LTRIM(RTRIM(COD_USUA))) = UPPER(LTRIM(RTRIM(:PST_COD_USUA))))    AND (UPPER(LTRIM(RTRIM(COD_PROG))) = UPPER(LTRIM(RTRIM(:PST_COD_PROG)))) ");
const QString kSentencia2 = QStringLiteral(" DELETE FROM GN_LOGPR  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)    AND (UPPER(LTRIM(RTRIM(COD_USUA))) = UPPER(LTRIM(RTRIM(:PST_COD_USUA))))    AND (UPPER(LTRIM(RTRIM(COD_PROG))) = UPPER(LTRIM(RTRIM(:PST_COD_PROG)))) ");
// Unlike the two log statements, this one does not trim the codes, so a leading blank in the
// argument prevents a match.
const QString kSentencia3 = QStringLiteral(" DELETE FROM GN_RGPRO  WHERE (COD_EMPR = :PSM_COD_EMPR) AND        (RMT_IPRO = :PIN_RMT_IPRO) AND        (UPPER (COD_USUA) = UPPER (:PST_COD_USUA)) AND        (UPPER (COD_PROG) = UPPER (:PST_COD_PROG)) ");

// The detail is deleted before the header, in two separate calls. The codes arrive trimmed and in
// upper case, and the rows stored as VNmTupex still match because the statement upper-cases the
// column too.
TEST_F(Limpieza, LimpiarLogErroresBorraSoloElLogDeLaCorridaConElCodigoRecortadoYEnMayusculas) {
    Dtm->LimpiarLogErrores(Cnx.get(), 1, 77, QStringLiteral("  demo "), QStringLiteral(" vnmtupex  "));

    ASSERT_EQ(Grabador->Llamadas.size(), 2u);
    const QString sentencias[] = {kSentencia1, kSentencia2};
    for (size_t n = 0; n < 2; ++n) {
        const rtl::VariantArray& in = Enviado(n);
        // One statement followed by its four values, in the order of its parameters.
        ASSERT_EQ(in.size(), 5u);
        EXPECT_EQ(in[0].AsString(), sentencias[n]);
        // The types matter as well as the values: the company travels as a 16-bit number and the
        // session as a 32-bit one.
        EXPECT_EQ(in[1].VarType(), rtl::varSmallint);
        EXPECT_EQ(in[1].AsInteger(), 1);
        EXPECT_EQ(in[2].VarType(), rtl::varInteger);
        EXPECT_EQ(in[2].AsInteger(), 77);
        EXPECT_EQ(in[3].AsString(), "DEMO");
        EXPECT_EQ(in[4].AsString(), "VNMTUPEX");
        EXPECT_TRUE(Grabador->Llamadas[n].Argumentos.at(1).IsEmpty());  // DataOut goes unassigned
    }
    EXPECT_EQ(Filas("GN_DLOGE", kCorrida), 0);
    EXPECT_EQ(Filas("GN_LOGPR", kCorrida), 0);
    // The registry row of the same run is not this method's business and has to survive.
    EXPECT_EQ(Filas("GN_RGPRO", kCorrida), 1);
    for (const TClave& c : kOtras) {
        EXPECT_EQ(Filas("GN_DLOGE", c), 2) << c.Usuario << ' ' << c.Programa << ' ' << c.Sesion;
        EXPECT_EQ(Filas("GN_LOGPR", c), 1) << c.Usuario << ' ' << c.Programa << ' ' << c.Sesion;
    }
}

TEST_F(Limpieza, LimpiarRegistroProcEnviaLosCodigosTalComoLlegan) {
    // The order of the cases matters: the rows are sown once per test, so the case that deletes
    // nothing must run before the one that removes the row.
    struct {
        const char* Usuario;
        const char* Programa;
        long long Quedan;  // registry rows of the run left
    } casos[] = {
        {" demo", "VNmTupex", 1},   // blanks are sent as they are: no row matches
        {"demo", "vnmtupex", 0},    // the statement upper-cases both sides
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(testing::Message() << '"' << c.Usuario << "\" / \"" << c.Programa << '"');
        // Without this, the second case would read the first case's call as Enviado(0).
        Grabador->Llamadas.clear();
        Dtm->LimpiarRegistroProc(Cnx.get(), 1, 77, QString::fromLatin1(c.Usuario), QString::fromLatin1(c.Programa));
        const rtl::VariantArray& in = Enviado(0);
        ASSERT_EQ(in.size(), 5u);
        EXPECT_EQ(in[0].AsString(), kSentencia3);
        EXPECT_EQ(in[1].VarType(), rtl::varSmallint);
        EXPECT_EQ(in[2].VarType(), rtl::varInteger);
        EXPECT_EQ(in[3].AsString(), QString::fromLatin1(c.Usuario));
        EXPECT_EQ(in[4].AsString(), QString::fromLatin1(c.Programa));
        EXPECT_EQ(Filas("GN_RGPRO", kCorrida), c.Quedan) << c.Usuario;
    }
    for (const TClave& c : kOtras) EXPECT_EQ(Filas("GN_RGPRO", c), 1);
    // Clearing the registry leaves both detail rows of the run in place.
    EXPECT_EQ(Filas("GN_DLOGE", kCorrida), 2);
}

// Session 999 was never sown; deleting no rows at all counts as success.
TEST_F(Limpieza, UnaCorridaSinFilasNoEsFalla) {
    EXPECT_NO_THROW(Dtm->LimpiarLogErrores(Cnx.get(), 1, 999, QStringLiteral("demo"), QStringLiteral("VNmTupex")));
    EXPECT_NO_THROW(Dtm->LimpiarRegistroProc(Cnx.get(), 1, 999, QStringLiteral("demo"), QStringLiteral("VNmTupex")));
}

// Failures: the server answers 1 and its text follows the step's message.
TEST_F(Limpieza, UnaRespuestaUnoEsLaFallaDelPasoConElTextoDelServidor) {
    // Expected when the codes name another user's rows. Those rows do exist, sown from kOtras[0],
    // so the error comes from the refusal and not from finding nothing.
    const QString ajeno = QStringLiteral("Solo se borran las filas del usuario de la sesión");
    try {
        Dtm->LimpiarLogErrores(Cnx.get(), 1, 77, QStringLiteral("otro"), QStringLiteral("VNmTupex"));
        ADD_FAILURE() << "no error";
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), "Error al Borrar el Detalle del Log de Errores: " + ajeno);
    }
    EXPECT_EQ(Grabador->Llamadas.size(), 1u);  // the header rows are then not touched
    // The refused delete must leave the other user's rows as they were.
    EXPECT_EQ(Filas("GN_LOGPR", kOtras[0]), 1);

    try {
        Dtm->LimpiarRegistroProc(Cnx.get(), 1, 77, QStringLiteral("OTRO"), QStringLiteral("VNmTupex"));
        ADD_FAILURE() << "no error";
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), "Error al Borrar el Registro del Proceso: " + ajeno);
    }
    EXPECT_EQ(Filas("GN_RGPRO", kOtras[0]), 1);
}

// The two deletes are not undone together: when the second fails, the first one stays done.
// Dropping the header table forces that failure after the detail delete has succeeded.
TEST_F(Limpieza, UnaFallaDelSegundoBorradoDejaBorradoElDetalle) {
    Sql(QStringLiteral("DROP TABLE GN_LOGPR"));
    try {
        Dtm->LimpiarLogErrores(Cnx.get(), 1, 77, QStringLiteral("demo"), QStringLiteral("VNmTupex"));
        ADD_FAILURE() << "no error";
    } catch (const rtl::Exception& e) {
        // The rest of the message comes from the server and is not fixed here; the next check only
        // asks that some text follows the prefix.
        EXPECT_TRUE(e.Message().startsWith("Error al Borrar el Log de Errores: ")) << e.what();
        EXPECT_GT(e.Message().size(), QStringLiteral("Error al Borrar el Log de Errores: ").size()) << e.what();
    }
    EXPECT_EQ(Filas("GN_DLOGE", kCorrida), 0);
}

} // namespace
