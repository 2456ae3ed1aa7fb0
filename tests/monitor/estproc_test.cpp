// The progress monitor against the reference server of this process: the screen's gauge and
// labels, its connection and session, and a real registry row in the demo database.
#include "../screen/servidor.h"

#include "host/application.h"
#include "host/messagebox.h"
#include "host/sdcomconnection.h"
#include "host/ugnproce.h"
#include "library/UGnLibre.h"
#include "module/cnmtupex.h"
#include "monitor/UEstProc.h"
#include "screen/UNmTupex.h"
#include "tests/printers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

constexpr int16_t kEmpresa = 1;

/// Runs one statement on the demo database from a connection of its own, as the server's
/// worker writes the registry row beside the monitor's reads.
void Ejecutar(const QString& Sentencia, const QVariantList& Valores = {}) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "registro");
        db.setDatabaseName(Demo().BaseDatos);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.prepare(Sentencia)) << q.lastError().text().toStdString();
        for (const QVariant& v : Valores) q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    QSqlDatabase::removeDatabase("registro");
}

struct TFila {
    std::optional<double> CodEmpl;
    QString NomEmpl;
    int NumRgpr;
    int NroRegi;
    QString DesRgpr;
};

struct Monitor : testing::Test {
    host::TRecordMessages mensajes;
    TFrmNmTupex* f = nullptr;
    QLabel desc;  // a description label of the test's own: the screen gives none
    bool cargado = false;

    void SetUp() override {
        CargarPantalla();
        cargado = true;
        f = FrmNmTupex;
        ASSERT_TRUE(f);
        ASSERT_EQ(gEstTimer, nullptr);
        Borrar();
        Demo().Servidor->Peticiones.clear();
    }
    void TearDown() override {
        Borrar();
        if (cargado) VOpUnLoadDll();
    }

    void Borrar() { Ejecutar("DELETE FROM GN_RGPRO WHERE COD_EMPR = ? AND RMT_IPRO = ?", {kEmpresa, gInSessionID}); }
    /// The run's registry row, as the server keeps it.
    void Fila(const TFila& r) {
        Borrar();
        Ejecutar("INSERT INTO GN_RGPRO (COD_EMPR, RMT_IPRO, COD_USUA, COD_PROG, COD_EMPL, NOM_EMPL, NUM_RGPR,"
                 " NRO_REGI, DES_RGPR) VALUES (?, ?, 'DEMO', 'VNmTupex', ?, ?, ?, ?, ?)",
                 {kEmpresa, gInSessionID, r.CodEmpl ? QVariant(*r.CodEmpl) : QVariant(QMetaType(QMetaType::Double)),
                  r.NomEmpl, r.NumRgpr, r.NroRegi, r.DesRgpr});
    }
    void Iniciar(int Cantidad, QLabel* Desc = nullptr) {
        IniciarEstProc(f->GgePorProc, Cantidad, f->LblNomEmpl, f->LblEllapsed, f->LblItemActual, Desc);
    }
    void Actualizar(rtl::TDateTime Inicio = rtl::Now(), QLabel* Desc = nullptr) {
        ActualizarEstProc(f->DCOMCnction, kEmpresa, gInSessionID, f->GgePorProc, f->LblNomEmpl, f->LblEllapsed,
                          f->LblItemActual, Inicio, Desc);
    }
    QColor Color() const { return f->GgePorProc->ForeColor(); }
    /// The page as IniciarEstProc leaves it for a run of 10 records.
    void ComoRecienIniciado() {
        EXPECT_EQ(f->LblNomEmpl->text(), "");
        EXPECT_EQ(f->LblEllapsed->text(), "0D:0H:0M:0S");
        EXPECT_EQ(f->LblItemActual->text(), "0 de 10");
        EXPECT_EQ(desc.text(), "Procesando...");
        EXPECT_EQ(f->GgePorProc->MaxValue(), 10);
        EXPECT_EQ(f->GgePorProc->Progress(), 0);
        EXPECT_EQ(Color(), QColor(0, 255, 0));
    }
    int RegistrosLeidos() const {
        int n = 0;
        for (const TPeticion& p : Demo().Servidor->Peticiones) n += p.Proveedor == u"DtsPGnRgpro";
        return n;
    }
};

TEST_F(Monitor, IniciarEstProcResetsTheDisplayAndLeavesTheTimerOff) {
    f->LblNomEmpl->setText("123 ANTES");
    desc.setText("Antes");
    Iniciar(10, &desc);
    ASSERT_TRUE(gEstTimer);
    ComoRecienIniciado();
    EXPECT_DOUBLE_EQ(gEstTimer->FPasosDeColor, 51.0);
    EXPECT_EQ(gEstTimer->FCantRegis, 10);
    // The timer belongs to the application object and waits for the first refresh.
    ASSERT_TRUE(gEstTimer->FTimer);
    EXPECT_EQ(gEstTimer->FTimer->parent(), host::Application());
    EXPECT_FALSE(gEstTimer->FTimer->isActive());
    EXPECT_EQ(gEstTimer->FTimer->interval(), 20000);
    EXPECT_EQ(gEstTimer->FPausaMs, 0);  // the tests' setting
    EXPECT_EQ(RegistrosLeidos(), 0);

    // The same monitor serves the next run; no description label keeps the one given before.
    TEstTimer* primero = gEstTimer;
    Fila({77, "ANA", 10, 8, "Enviando"});
    Actualizar();
    ASSERT_NE(Color(), QColor(0, 255, 0));
    ASSERT_TRUE(gEstTimer->FTimer->isActive());
    Iniciar(1);
    EXPECT_EQ(gEstTimer, primero);
    // A new run is not refreshed against the previous run's start: the timer waits for the
    // next "Actualizar".
    EXPECT_FALSE(gEstTimer->FTimer->isActive());
    EXPECT_EQ(gEstTimer->FLblDesProc, &desc);
    EXPECT_EQ(desc.text(), "Enviando");
    EXPECT_EQ(f->LblItemActual->text(), "0 de 1");
    EXPECT_EQ(Color(), QColor(0, 255, 0));
    EXPECT_DOUBLE_EQ(gEstTimer->FPasosDeColor, 510.0);
}

// Each case starts a run of Cantidad records and refreshes once per row; after each refresh
// the gauge, the counter and the colour are as listed.
struct TPaso {
    TFila Fila;
    int Rojo, Verde, Maximo;
    QString Item, Desc;
};
struct TCaso {
    const char* Nombre;
    int Cantidad;
    std::vector<TPaso> Pasos;
};

TEST_F(Monitor, EachRefreshFollowsTheRowAndWalksTheColour) {
    const std::vector<TCaso> casos = {
        {"count 10: 0.3 moves red, 0.8 moves green",
         10,
         {{{123, "ANA", 10, 3, "Enviando"}, 51, 255, 10, "3 de 10", "Enviando"},
          {{123, "ANA", 10, 8, "Enviando"}, 51, 204, 10, "8 de 10", "Enviando"}}},
        {"count 1: one step is the whole way",
         1,
         {{{5, "ANA", 1, 0, "x"}, 255, 255, 1, "0 de 1", "x"}, {{5, "ANA", 1, 1, "x"}, 255, 0, 1, "1 de 1", "x"}}},
        {"exactly half done still moves red", 10, {{{5, "ANA", 10, 5, "x"}, 51, 255, 10, "5 de 10", "x"}}},
        {"the walk counts refreshes and truncates each component",
         4,
         {{{5, "ANA", 4, 1, "x"}, 127, 255, 4, "1 de 4", "x"},
          {{5, "ANA", 4, 1, "x"}, 255, 255, 4, "1 de 4", "x"},
          {{5, "ANA", 4, 1, "x"}, 255, 255, 4, "1 de 4", "x"},
          {{5, "ANA", 4, 3, "x"}, 255, 127, 4, "3 de 4", "x"},
          {{5, "ANA", 4, 4, "x"}, 255, 0, 4, "4 de 4", "x"},
          {{5, "ANA", 4, 4, "x"}, 255, 0, 4, "4 de 4", "x"}}},
        {"NUM_RGPR 12 raises the total", 10, {{{5, "ANA", 12, 3, "x"}, 51, 255, 12, "3 de 12", "x"}}},
        {"NUM_RGPR 0 or negative keeps it",
         10,
         {{{5, "ANA", 0, 3, "x"}, 51, 255, 10, "3 de 10", "x"}, {{5, "ANA", -4, 3, "x"}, 102, 255, 10, "3 de 10", "x"}}},
        {"a blank description keeps the label, a padded one is trimmed",
         10,
         {{{5, "ANA", 10, 1, "   "}, 51, 255, 10, "1 de 10", "Procesando..."},
          {{5, "ANA", 10, 2, "  Terceros  "}, 102, 255, 10, "2 de 10", "Terceros"},
          {{5, "ANA", 10, 3, ""}, 153, 255, 10, "3 de 10", "Terceros"}}},
    };
    for (const TCaso& c : casos) {
        SCOPED_TRACE(c.Nombre);
        Iniciar(c.Cantidad, &desc);
        for (size_t i = 0; i < c.Pasos.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "refresh " << i + 1);
            const TPaso& p = c.Pasos[i];
            Fila(p.Fila);
            Actualizar(rtl::Now(), &desc);
            EXPECT_EQ(Color(), QColor(p.Rojo, p.Verde, 0));
            EXPECT_EQ(f->GgePorProc->MaxValue(), p.Maximo);
            EXPECT_EQ(f->GgePorProc->Progress(), p.Fila.NroRegi);
            EXPECT_EQ(f->LblItemActual->text(), p.Item);
            EXPECT_EQ(desc.text(), p.Desc);
        }
    }
}

TEST_F(Monitor, RefreshShowsTheEmployeeAndTheElapsedTime) {
    Iniciar(10);
    Fila({1020304, "  PÉREZ GÓMEZ ANA  ", 10, 2, "Enviando"});
    // Started a day, two hours and three minutes ago, by the workstation's clock.
    const rtl::TDateTime inicio{rtl::Now().Value - 1 - (2 * 60 + 3) / 1440.0};
    Actualizar(inicio);
    EXPECT_EQ(f->LblNomEmpl->text(), "1020304 PÉREZ GÓMEZ ANA");
    EXPECT_TRUE(f->LblEllapsed->text().startsWith("1D:2H:3M:")) << f->LblEllapsed->text().toStdString();
    EXPECT_EQ(gEstTimer->FDtHorInic.Value, inicio.Value);
}

TEST_F(Monitor, NoRowOrNoEmployeeChangesNothing) {
    const std::vector<std::pair<const char*, std::optional<TFila>>> casos = {
        {"no row", std::nullopt},
        {"COD_EMPL 0", TFila{0, "ANA", 12, 9, "Enviando"}},
        {"COD_EMPL empty", TFila{std::nullopt, "ANA", 12, 9, "Enviando"}},
    };
    for (const auto& [nombre, fila] : casos) {
        SCOPED_TRACE(nombre);
        Iniciar(10, &desc);
        if (fila) Fila(*fila);
        else Borrar();
        Actualizar(rtl::Now(), &desc);
        ComoRecienIniciado();
        EXPECT_TRUE(gEstTimer->FTimer->isActive());
    }
}

TEST_F(Monitor, TheRowIsAskedForByCompanyAndSessionWithParametersMadeOnce) {
    Iniciar(10);
    Fila({5, "ANA", 10, 3, "x"});
    Actualizar();
    Actualizar();
    ASSERT_EQ(RegistrosLeidos(), 2);
    const db::TParams& p = Demo().Servidor->Peticiones.back().Parametros;
    ASSERT_EQ(p.Count(), 4);
    const struct {
        const char* Nombre;
        db::TFieldType Tipo;
    } esperados[] = {{"PSM_COD_EMPR", db::TFieldType::ftSmallint},
                     {"PIN_RMT_IPRO", db::TFieldType::ftInteger},
                     {"PST_COD_PROG", db::TFieldType::ftString},
                     {"PST_COD_USUA", db::TFieldType::ftString}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p[i].Name(), esperados[i].Nombre);
        EXPECT_EQ(p[i].DataType(), esperados[i].Tipo) << esperados[i].Nombre;
        EXPECT_EQ(p[i].ParamType(), db::TParamType::ptInput) << esperados[i].Nombre;
    }
    EXPECT_EQ(p[0].AsInteger(), kEmpresa);
    EXPECT_EQ(p[1].AsInteger(), gInSessionID);
    EXPECT_TRUE(p[2].IsNull());
    EXPECT_TRUE(p[3].IsNull());
    // The dataset stays open between refreshes, with the parameters it made the first time.
    EXPECT_TRUE(gEstTimer->FCdsGnRgpro->Active());
    EXPECT_EQ(gEstTimer->FCdsGnRgpro->ProviderName(), "DtsPGnRgpro");
    EXPECT_EQ(gEstTimer->FCdsGnRgpro->RemoteServer(), static_cast<db::IAppServer*>(f->DCOMCnction));
    EXPECT_EQ(gEstTimer->FCdsGnRgpro->Params().Count(), 4);
    // 20 seconds after the refresh ends, and on for the rest of the monitor's life.
    EXPECT_TRUE(gEstTimer->FTimer->isActive());
}

TEST_F(Monitor, ARefreshBeforeAnyRunDoesNothing) {
    f->LblItemActual->setText("0 de 0");
    EXPECT_NO_THROW(Actualizar());
    EXPECT_EQ(gEstTimer, nullptr);
    EXPECT_EQ(RegistrosLeidos(), 0);
    EXPECT_EQ(f->LblItemActual->text(), "0 de 0");
    EXPECT_TRUE(mensajes->Messages.empty());
}

TEST_F(Monitor, ARefreshAskedForWhileOneIsUnderWayIsSkipped) {
    Iniciar(10);
    Fila({5, "ANA", 10, 3, "x"});
    // A click on "Actualizar" waiting in the queue is handled while the refresh lets the UI
    // process its messages.
    bool atendido = false;
    QTimer::singleShot(0, f, [&] {
        Actualizar();
        atendido = true;
    });
    Actualizar();
    EXPECT_TRUE(atendido);
    EXPECT_EQ(RegistrosLeidos(), 1);
    EXPECT_EQ(Color(), QColor(51, 255, 0));  // one colour step, not two
    EXPECT_TRUE(gEstTimer->FTimer->isActive());
    // Once it has ended, the next one runs.
    Actualizar();
    EXPECT_EQ(RegistrosLeidos(), 2);
    EXPECT_EQ(Color(), QColor(102, 255, 0));
}

TEST_F(Monitor, ThePauseAfterARefreshLeavesTheScreenAnswering) {
    Iniciar(10);
    gEstTimer->FPausaMs = 300;
    Fila({5, "ANA", 10, 3, "x"});
    Actualizar();
    // The refresh has shown the row and returned; its pause runs on while events are handled.
    EXPECT_EQ(f->LblItemActual->text(), "3 de 10");
    EXPECT_TRUE(gEstTimer->EnRefresco());
    EXPECT_FALSE(gEstTimer->FTimer->isActive());
    bool atendido = false;
    QTimer::singleShot(0, f, [&] { atendido = true; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(atendido);
    // A click during the pause starts no second read.
    Actualizar();
    EXPECT_EQ(RegistrosLeidos(), 1);
    // When the pause ends the refresh is over and the 20-second timer runs.
    QDeadlineTimer fin(5000);
    while (gEstTimer->EnRefresco() && !fin.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(gEstTimer->EnRefresco());
    EXPECT_TRUE(gEstTimer->FTimer->isActive());
    Actualizar();
    EXPECT_EQ(RegistrosLeidos(), 2);
    // A new run during a pause: the pause's end does not restart the timer.
    Iniciar(10);
    QDeadlineTimer fin2(5000);
    while (gEstTimer->EnRefresco() && !fin2.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(gEstTimer->FTimer->isActive());
}

TEST_F(Monitor, AFailedReadReachesTheButtonOrTheStandardDisplay) {
    Iniciar(10);
    Ejecutar("ALTER TABLE GN_RGPRO RENAME TO GN_RGPRO_FUERA");
    // From the button: the error goes to the caller and the timer stays off.
    EXPECT_THROW(Actualizar(), std::exception);
    EXPECT_FALSE(gEstTimer->FTimer->isActive());
    // From the timer: shown by the application, and the timer goes on.
    gEstTimer->FTimer->start();
    gEstTimer->TimerActualizar(gEstTimer->FTimer);
    EXPECT_TRUE(gEstTimer->FTimer->isActive());
    ASSERT_EQ(mensajes->Messages.size(), 1u);
    EXPECT_EQ(mensajes->Messages[0].Icon, host::TMsgIcon::Error);
    Ejecutar("ALTER TABLE GN_RGPRO_FUERA RENAME TO GN_RGPRO");
    // A later refresh works again.
    Fila({5, "ANA", 10, 3, "x"});
    gEstTimer->TimerActualizar(gEstTimer->FTimer);
    EXPECT_EQ(f->LblItemActual->text(), "3 de 10");
    EXPECT_EQ(mensajes->Messages.size(), 1u);
}

TEST_F(Monitor, UnloadStopsAndFreesTheMonitor) {
    Iniciar(10);
    Fila({5, "ANA", 10, 3, "x"});
    Actualizar();
    QPointer<QTimer> timer = gEstTimer->FTimer.data();
    ASSERT_TRUE(timer && timer->isActive());
    VOpUnLoadDll();
    cargado = false;
    EXPECT_EQ(gEstTimer, nullptr);
    EXPECT_TRUE(timer.isNull());
    EXPECT_FALSE(host::Application()->Components().contains(timer.data()));
    // The next load starts with no monitor, and a run makes a new one.
    CargarPantalla();
    cargado = true;
    f = FrmNmTupex;
    EXPECT_EQ(gEstTimer, nullptr);
    Iniciar(10);
    Fila({5, "ANA", 10, 8, "x"});
    Actualizar();
    EXPECT_EQ(f->LblItemActual->text(), "8 de 10");
}

TEST(PausaEstProc, ASettingMayOnlyShortenThePause) {
    const QByteArray antes = qgetenv("VARNEK_MONITOR_PAUSA_MS");
    const std::pair<const char*, int> casos[] = {{nullptr, 1500}, {"200", 200}, {" 0 ", 0}, {"1500", 1500},
                                                 {"2000", 1500}, {"-5", 1500}, {"rápido", 1500}, {"", 1500}};
    for (const auto& [valor, ms] : casos) {
        if (valor) qputenv("VARNEK_MONITOR_PAUSA_MS", valor);
        else qunsetenv("VARNEK_MONITOR_PAUSA_MS");
        EXPECT_EQ(PausaEstProc(), ms) << (valor ? valor : "(unset)");
    }
    qputenv("VARNEK_MONITOR_PAUSA_MS", antes);
}

} // namespace
