// Flags and table sequences on the reference server's database: the numbers GenerarRMT
// gives and stores, hostile names refused, numbers under concurrent connections, and the
// flags writer's rows and file.
#include "servidorlibreria.h"

#include "rtl/exceptions.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <latch>
#include <set>
#include <thread>

namespace {

using libtest::ServidorLibreria;
using rtl::Variant;

// GenerarRMT takes its number from two places, the maximum stored in GN_CORMT and the largest
// value in the table itself. These helpers set up the second, build the request and read back the
// first.
class Secuencias : public ServidorLibreria {
protected:
    // Inserts the row directly, without GenerarRMT, so the table's largest number can move ahead
    // of what GN_CORMT has stored.
    void Bandera(int16_t empresa, int32_t numero) {
        Sql(QStringLiteral("INSERT INTO GN_DLOGF (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG,"
                           " RMT_FLAG) VALUES ('DEMO', ?, 'A', ?, 1, 'DEMO', 'VNmTupex', ?)"),
            {rtl::Now(), empresa, numero});
    }
    // The order company, table, column is the one GenerarRMT reads the array in.
    Variant Pedido(const QString& tabla, const QString& columna, int empresa = 1) {
        return rtl::VarArrayOf({empresa, tabla, columna});
    }
    // The stored maxima of GN_CORMT as "company:TABLE=max" texts.
    QStringList Guardados() {
        QStringList l;
        // The explicit order lets tests compare the whole list, which also shows that no extra row
        // was stored.
        QSqlQuery q = Sql(QStringLiteral("SELECT COD_EMPR, NOM_TABL, RMT_MAXI FROM GN_CORMT ORDER BY COD_EMPR, NOM_TABL"));
        while (q.next())
            l << QStringLiteral("%1:%2=%3").arg(q.value(0).toInt()).arg(q.value(1).toString().trimmed(),
                                                                       q.value(2).isNull() ? "null" : q.value(2).toString());
        return l;
    }
};

// The result is the larger of the two sources plus one: stored 10 with table 7 gives 11, stored 10
// with table 15 gives 16. A missing row or a null maximum leaves the table alone to decide, so
// null with 5 gives 6.
TEST_F(Secuencias, ElNumeroEsUnoMasQueElMayorEntreLoGuardadoYLaTabla) {
    struct {
        const char* Caso;
        const char* Guardado;  // RMT_MAXI stored before (nullptr: no row; "null": a null maximum)
        int EnTabla;           // largest RMT_FLAG of company 1 (0: none)
        const char* Tabla;     // as the caller writes it
        int Esperado;
    } casos[] = {
        {"primera vez sin filas", nullptr, 0, "GN_DLOGF", 1},
        {"primera vez con filas hasta 41", nullptr, 41, "GN_DLOGF", 42},
        {"guardado 10, tabla 7", "10", 7, "GN_DLOGF", 11},
        {"guardado 10, tabla 15", "10", 15, "GN_DLOGF", 16},
        {"nombre en minúsculas", "10", 0, "gn_dlogf", 11},
        {"máximo guardado nulo", "null", 5, "GN_DLOGF", 6},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.Caso);
        // Both sources are emptied, otherwise the number stored by one case would raise the result
        // of the next.
        Sql(QStringLiteral("DELETE FROM GN_CORMT"));
        Sql(QStringLiteral("DELETE FROM GN_DLOGF"));
        // No row and a row with a null maximum are separate cases: the first needs an insert, the
        // second an update of what is there.
        if (c.Guardado) {
            const QString g = QString::fromLatin1(c.Guardado);
            Sql(QStringLiteral("INSERT INTO GN_CORMT VALUES (1, 'GN_DLOGF', ?)"),
                {g == u"null" ? Variant::Null() : Variant(g.toInt())});
        }
        if (c.EnTabla) Bandera(1, c.EnTabla);
        // If the company were left out of the search, each case would return 501.
        Bandera(2, 500);  // another company's numbers do not count
        EXPECT_EQ(Dtm->GenerarRMT(Pedido(QString::fromLatin1(c.Tabla), QStringLiteral("RMT_FLAG"))), c.Esperado);
        // The number given is also the one stored, under the upper-case name even when the caller
        // wrote gn_dlogf, and company 2 gets no row.
        EXPECT_EQ(Guardados(), QStringList{QStringLiteral("1:GN_DLOGF=%1").arg(c.Esperado)});
    }
}

// Table and column names cannot be bound as SQL parameters, so they have to be checked before they
// become part of the statement. Quotes, blanks, a leading digit, an empty name and a non-ASCII
// letter are all refused.
TEST_F(Secuencias, UnNombreQueNoEsUnIdentificadorSeRechazaNombrandolo) {
    const struct {
        const char* Tabla;
        const char* Columna;
        const char* Nombrado;
    } casos[] = {
        {"GN_DLOGF; DROP TABLE GN_CORMT", "RMT_FLAG", "GN_DLOGF; DROP TABLE GN_CORMT"},
        {"GN_DLOGF WHERE 1=1 --", "RMT_FLAG", "GN_DLOGF WHERE 1=1 --"},
        {"GN_USUAR", "RMT_FLAG) FROM GN_USUAR --", "RMT_FLAG) FROM GN_USUAR --"},
        {"\"GN_DLOGF\"", "RMT_FLAG", "\"GN_DLOGF\""},
        {"1TABLA", "RMT_FLAG", "1TABLA"},
        {"GN DLOGF", "RMT_FLAG", "GN DLOGF"},
        {"GN_DLOGF", "", "\"\""},
        {"GN_DLÖGF", "RMT_FLAG", "GN_DLÖGF"},
    };
    for (const auto& c : casos) {
        // Read as UTF-8 because one case holds an Ö. The empty column is expected in the message
        // as a pair of quotes, since an empty text would be found in any message.
        const QString nombrado = QString::fromUtf8(c.Nombrado);
        try {
            Dtm->GenerarRMT(Pedido(QString::fromUtf8(c.Tabla), QString::fromUtf8(c.Columna)));
            ADD_FAILURE() << c.Tabla << " / " << c.Columna << ": no error";
        } catch (const rtl::EDatabaseError& e) {
            EXPECT_TRUE(e.Message().startsWith("GenerarRMT: el nombre de ")) << e.what();
            EXPECT_TRUE(e.Message().contains(nombrado)) << e.what();
        }
    }
    // Each character is valid here, so only the length can cause the refusal.
    const QString largo(200, u'T');
    EXPECT_THROW(Dtm->GenerarRMT(Pedido(largo, QStringLiteral("RMT_FLAG"))), rtl::EDatabaseError);
    // Reading GN_CORMT also proves that the table was not dropped, and GN_USUAR must still have
    // its single row.
    EXPECT_TRUE(Guardados().isEmpty());
    EXPECT_EQ(Contar(QStringLiteral("SELECT COUNT(*) FROM GN_USUAR"), {}), 1);
}

TEST_F(Secuencias, UnPedidoIncompletoOFueraDeRangoFallaSinGuardar) {
    // Two elements leave the column out, and the next request is a plain text instead of an array.
    EXPECT_THROW(Dtm->GenerarRMT(rtl::VarArrayOf({1, QStringLiteral("GN_DLOGF")})), rtl::EVariantError);
    EXPECT_THROW(Dtm->GenerarRMT(Variant(QStringLiteral("GN_DLOGF"))), rtl::EVariantError);
    // 40000 does not fit a 16-bit company code, whose largest value is 32767; it has to fail
    // rather than wrap to another company.
    EXPECT_THROW(Dtm->GenerarRMT(Pedido(QStringLiteral("GN_DLOGF"), QStringLiteral("RMT_FLAG"), 40000)),
                 rtl::ERangeError);
    EXPECT_THROW(Dtm->GenerarRMT(rtl::VarArrayOf({QStringLiteral("uno"), QStringLiteral("GN_DLOGF"),
                                                  QStringLiteral("RMT_FLAG")})),
                 rtl::Exception);
    EXPECT_TRUE(Guardados().isEmpty());
}

// Several connections ask for the same company and table at once, starting with no stored
// row: every number is given once, and the stored maximum is the last of them.
TEST_F(Secuencias, ConexionesConcurrentesNuncaRecibenElMismoNumero) {
    constexpr int kHilos = 4, kPedidos = 25;
    // Both vectors get their full size before the threads start and each thread writes only its
    // own slot, so no lock is needed.
    std::vector<std::vector<int32_t>> dados(kHilos);
    std::vector<QString> fallas(kHilos);
    std::latch salida(kHilos);
    std::vector<std::thread> hilos;
    for (int h = 0; h < kHilos; ++h)
        hilos.emplace_back([&, h] {
            // An exception leaving a thread function would end the whole process, so its text is
            // kept for the main thread to report.
            try {
                // Built inside the thread because a Qt database connection may be used only by the
                // thread that created it.
                TDtmGnLibre propio;  // its own DBGnLibre: a connection of this thread
                // Waits until all the threads are connected, so that their first requests compete
                // for the row that does not exist yet.
                salida.arrive_and_wait();
                for (int i = 0; i < kPedidos; ++i)
                    dados[h].push_back(propio.GenerarRMT(Pedido(QStringLiteral("GN_DLOGF"), QStringLiteral("RMT_FLAG"))));
            } catch (const std::exception& e) {
                fallas[h] = QString::fromUtf8(e.what());
            }
        });
    // The results are read only after each thread has ended.
    for (auto& t : hilos) t.join();
    std::set<int32_t> todos;
    for (int h = 0; h < kHilos; ++h) {
        EXPECT_TRUE(fallas[h].isEmpty()) << fallas[h].toStdString();
        todos.insert(dados[h].begin(), dados[h].end());
    }
    // A repeated number would make the set smaller than 4 x 25 = 100. Together with a lowest of 1
    // and a highest of 100, this also rules out gaps.
    ASSERT_EQ(todos.size(), size_t(kHilos * kPedidos));
    EXPECT_EQ(*todos.begin(), 1);
    EXPECT_EQ(*todos.rbegin(), kHilos * kPedidos);
    EXPECT_EQ(Guardados(), QStringList{QStringLiteral("1:GN_DLOGF=%1").arg(kHilos * kPedidos)});
}

class Banderas : public Secuencias {
protected:
    QString Leer(const QString& archivo) {
        QFile f(archivo);
        // The marker text keeps a missing file distinct from an empty one.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<no existe>");
    }
};

TEST_F(Banderas, CadaBanderaVaAlArchivoYAGN_DLOGFConElNumeroSiguiente) {
    // The test does not create these subfolders; the file can only be read later if InicBanderas
    // or the writer makes them.
    const QString archivo = Dir.filePath(QStringLiteral("nuevas/carpetas/banderas.txt"));
    Dtm->gSmCodigoEmpresa = 1;
    Dtm->gInRmtLogP = 77;
    Dtm->InicBanderas(archivo, Dtm->DBGnLibre, QStringLiteral("demo"), rtl::EncodeDate(2017, 6, 30));
    EXPECT_TRUE(Dtm->gBoBanderasAbierto);
    // The default program code depends on the database driver of the build. At 21 or 24 characters
    // it is too long for COD_PROG, so it is replaced before the first flag is written.
    EXPECT_EQ(Dtm->gStCodProg, QStringLiteral(VARNEK_SERVER_DRIVER) == u"PG" ? "test_gnlibre_servidor_pg"
                                                                             : "test_gnlibre_servidor");
    Dtm->gStCodProg = QStringLiteral("VNmTupex");  // COD_PROG holds 8 characters
    EXPECT_EQ(Dtm->gDataIB.Count(), 3);
    EXPECT_EQ(Dtm->gDataIB[0].VarType(), rtl::varSmallint);
    Dtm->GenerarBandera(QStringLiteral("Inicio"));
    Dtm->GenerarBandera(QStringLiteral("Paso 2: terceros"));
    Dtm->CerrarBanderas(rtl::TDateTime(0), rtl::Now());
    EXPECT_FALSE(Dtm->gBoBanderasAbierto);
    // Each flag ends in CR LF, the last one included.
    EXPECT_EQ(Leer(archivo), "Inicio\r\nPaso 2: terceros\r\n");

    // Sorting by number gives the rows in the order the flags were generated.
    QSqlQuery q = Sql(QStringLiteral("SELECT RMT_FLAG, TXT_FLAG, COD_EMPR, RMT_LOGP, COD_USUA, ACT_ESTA, FEC_PROC,"
                                     " COD_PROG FROM GN_DLOGF ORDER BY RMT_FLAG"));
    for (const char* texto : {"Inicio", "Paso 2: terceros"}) {
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(1).toString(), QString::fromLatin1(texto));
        EXPECT_EQ(q.value(2).toInt(), 1);
        EXPECT_EQ(q.value(3).toInt(), 77);
        EXPECT_EQ(q.value(4).toString().trimmed(), "demo");
        EXPECT_EQ(q.value(5).toString(), "A");
        EXPECT_TRUE(q.value(6).toString().startsWith("2017-06-30"));
        EXPECT_EQ(q.value(7).toString().trimmed(), "VNmTupex");
    }
    EXPECT_FALSE(q.next());
    // Compares the difference instead of the values: the two flags have consecutive numbers.
    EXPECT_EQ(Contar(QStringLiteral("SELECT MAX(RMT_FLAG) - MIN(RMT_FLAG) FROM GN_DLOGF"), {}), 1);

    // A second run extends the file and keeps numbering; the user code set first stays.
    Dtm->InicBanderas(archivo, Dtm->DBGnLibre, QStringLiteral("otro"), rtl::EncodeDate(2017, 7, 1));
    EXPECT_EQ(Dtm->gStCodUsua, "demo");
    Dtm->GenerarBandera(QStringLiteral("Otra corrida"));
    Dtm->CerrarBanderas(rtl::TDateTime(0), rtl::Now());
    EXPECT_EQ(Leer(archivo), "Inicio\r\nPaso 2: terceros\r\nOtra corrida\r\n");
    // Two flags from the first run and one from the second; closing and reopening did not restart
    // the count.
    EXPECT_EQ(Contar(QStringLiteral("SELECT MAX(RMT_FLAG) FROM GN_DLOGF"), {}), 3);
    EXPECT_EQ(Guardados(), QStringList{"1:GN_DLOGF=3"});
}

TEST_F(Banderas, SinInicBanderasNoHayBanderaYCerrarSoloLiberaElEjecutor) {
    EXPECT_THROW(Dtm->GenerarBandera(QStringLiteral("x")), rtl::EDatabaseError);
    // Closing must also work when nothing was opened, and it leaves the query pointer null.
    Dtm->CerrarBanderas(rtl::TDateTime(0), rtl::Now());
    EXPECT_EQ(Dtm->gQrTemporalB, nullptr);
    EXPECT_EQ(Contar(QStringLiteral("SELECT COUNT(*) FROM GN_DLOGF"), {}), 0);
}

TEST_F(Banderas, UnaFallaDeLaSecuenciaDetieneLaBanderaAntesDeSuFila) {
    Dtm->InicBanderas(Dir.filePath(QStringLiteral("b.txt")), Dtm->DBGnLibre, QStringLiteral("demo"), rtl::Date());
    // Dropped after InicBanderas, so the failure comes when the flag asks for its number.
    Sql(QStringLiteral("DROP TABLE GN_CORMT"));
    EXPECT_THROW(Dtm->GenerarBandera(QStringLiteral("x")), rtl::Exception);
    // GN_DLOGF still exists, so zero rows means the number is requested before the insert and its
    // failure stops the flag.
    EXPECT_EQ(Contar(QStringLiteral("SELECT COUNT(*) FROM GN_DLOGF"), {}), 0);
    Dtm->CerrarBanderas(rtl::TDateTime(0), rtl::Now());
}

} // namespace
