// From the query click to the grid's first screen on the process screen, and the longest
// freeze of the UI thread during the open, for 1,000 and for 50,000 third parties, against sqlite3 stepping the same join on the database file. The
// screen is loaded through the module's load entry and talks to the reference server in this
// process. Both sides interleaved; min and median ratios are printed at the end.
#include "appserver/interface/digitoverificacion.h"
#include "appserver/interface/lote.h"
#include "appserver/server.h"
#include "appserver/sqlvalues.h"
#include "bench/db/bench_ratio.h"
#include "bench/db/sqlite_baseline.h"
#include "db/dataset.h"
#include "host/application.h"
#include "host/tvsdbqbe.h"
#include "module/cnmtupex.h"
#include "module/servidores.h"
#include "remote/registry.h"
#include "rtl/convert.h"
#include "rtl/datetime.h"
#include "screen/DNmTupex.h"
#include "screen/UNmTupex.h"
#include "tests/appserver/interface/sentencias.h"

#include <QApplication>
#include <QAbstractItemModel>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QLocale>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

// Companies 1 and 2 with that many employees, each with one contract since 2021.
constexpr int kEmpresas[][2] = {{1, 1000}, {2, 50000}};
const rtl::TDateTime kIngreso = rtl::EncodeDate(2020, 1, 1);

void Esperar();

struct TEntorno {
    QTemporaryDir Dir;
    std::shared_ptr<appserver::TServer> Server;
    std::string File;

    TEntorno() {
        appserver::ServerSettings s = appserver::DefaultSettings(Dir.path());
        File = s.Database.File.toStdString();
        s.PasswordIterations = 1000;
        Server = std::make_shared<appserver::TServer>(s);
        appserver::TDatabase& db = Server->Database();
        {
            appserver::TTransaction t(db);
            interfaz::TLote emp(db, "INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR, NIT_EMPR) VALUES (?, ?, '900123456')");
            interfaz::TLote ter(db, "INSERT INTO GN_TERCE (COD_EMPR, COD_TERC, DIG_VERI, TIP_TERC, NOM_TERC,"
                                    " APE_TERC, DIR_TERC, TEL_TERC, DCE_MAIL)"
                                    " VALUES (?, ?, ?, 'N', ?, ?, 'Calle 1 # 2-3', '6015550000', 'a@b.example')");
            interfaz::TLote bie(db, "INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, ACT_ESTA) VALUES (?, ?, ?, 'A')");
            interfaz::TLote con(db, "INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, FEC_INGR) VALUES (?, ?, 1, ?)");
            for (const auto& [empresa, empleados] : kEmpresas) {
                emp.Ejecutar({int16_t(empresa), QStringLiteral("EMPRESA %1").arg(empresa)});
                for (int i = 1; i <= empleados; ++i) {
                    const int64_t nit = 70000000 + int64_t(empresa) * 1000000 + int64_t(i) * 13;
                    ter.Ejecutar({int16_t(empresa), double(nit), interfaz::DigitoVerificacion(nit),
                                  QStringLiteral("NOMBRE %1").arg(i), QStringLiteral("APELLIDO %1").arg(i)});
                    bie.Ejecutar({int16_t(empresa), double(nit), QStringLiteral("EMPLEADO %1").arg(i)});
                    con.Ejecutar({int16_t(empresa), double(nit), rtl::EncodeDate(2021, 3, 1)});
                }
            }
            t.Commit();
        }
        appserver::SetUserPassword(db, "DEMO", "A", "demo", 1000);
        // Client statements read the companies granted to their user.
        for (const auto& [empresa, empleados] : kEmpresas)
            db.Exec("INSERT INTO GN_USEMP (COD_USUA, COD_EMPR, COD_PROG) VALUES ('DEMO', ?, 'VNmTupex')", {int32_t(empresa)});
        auto server = Server;
        remote::RegisterServer({QString::fromUtf16(modulo::kDefServerGUIDNet), modulo::kServerNameNet,
                                QString::fromUtf16(modulo::kDefPublicKeyToken), [server] { return server; }});
        VOpLoadDllW(0, u"TCPIP", u"DEMO", u"", u"DEMO", u"demo", u"1", u"", u"18.0;2017-06-01");
        FrmNmTupex->show();
        FrmNmTupex->VSDBQbe1->AskConditions = [](const QList<host::TQbeCondition>&) {
            return std::optional<QList<host::TQbeCondition>>(QList<host::TQbeCondition>{});
        };
        FrmNmTupex->EdtFecProc->setText(rtl::DateToStr(kIngreso));
        Esperar();
    }
    ~TEntorno() { VOpUnLoadDll(); }
};

TEntorno& Entorno() {
    static TEntorno e;
    return e;
}

void ElegirEmpresa(int Empresa) {
    QComboBox* c = FrmNmTupex->cmbEmpresa;
    c->setCurrentIndex(c->findData(Empresa));
    FrmNmTupex->EdtFecProc->setText(rtl::DateToStr(kIngreso));
}

// The longest time the UI thread was busy in one go during each open, by company.
std::map<int, std::vector<double>> gEsperas;
std::map<int, size_t> gFilaEspera;  // its row of the summary

double Mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The event loop a case waits in, left when the grid has rows to show or the open ends.
QEventLoop* gBucle = nullptr;
bool gPrimeraPantalla = false;

/// The screen's hooks, with the wait's end after them.
void Esperar() {
    TVSDBQbe* boton = FrmNmTupex->VSDBQbe1;
    auto primeras = boton->OnPrimerasFilas;
    boton->OnPrimerasFilas = [primeras](const db::TFieldDefs& Defs, db::TRecordStore& Rows) {
        primeras(Defs, Rows);
        gPrimeraPantalla = true;
        if (gBucle) gBucle->quit();
    };
    auto abierto = boton->OnAbierto;
    boton->OnAbierto = [abierto](bool Abierto) {
        if (abierto) abierto(Abierto);
        gPrimeraPantalla = true;
        if (gBucle) gBucle->quit();
    };
}

/// The query button pressed, then the grid's first screen drawn: the rows come in the
/// background, so the clock stops when the grid has rows to show. The rest of the open runs
/// untimed. A 1 ms timer ticks all along: the longest gap between its ticks (or the click
/// itself, if longer) is the longest time the UI thread could not answer.
void Consulta(benchmark::State& State, int Empresa, int Filas) {
    Entorno();
    ElegirEmpresa(Empresa);
    TVSDBQbe* boton = FrmNmTupex->VSDBQbe1;
    for (auto _ : State) {
        double espera = 0;
        QElapsedTimer tic;
        QTimer latido;
        latido.setInterval(1);
        latido.setTimerType(Qt::PreciseTimer);
        QObject::connect(&latido, &QTimer::timeout, [&] {
            espera = std::max(espera, double(tic.nsecsElapsed()) / 1e6 - 1);
            tic.restart();
        });
        QEventLoop bucle;
        gBucle = &bucle;
        gPrimeraPantalla = false;
        QElapsedTimer reloj;
        reloj.start();
        boton->click();
        espera = double(reloj.nsecsElapsed()) / 1e6;
        tic.start();
        latido.start();
        if (!gPrimeraPantalla && boton->Abriendo()) bucle.exec();
        benchmark::DoNotOptimize(FrmNmTupex->dbGrdDatos->grab());
        State.PauseTiming();
        while (boton->Abriendo()) bucle.exec();
        QCoreApplication::processEvents();  // the grid repainted with every row
        gBucle = nullptr;
        gEsperas[Empresa].push_back(espera);
        State.ResumeTiming();
    }
    benchratio::TComparison& fila = benchratio::Comparisons()[gFilaEspera[Empresa]];
    const std::vector<double>& e = gEsperas[Empresa];
    fila.Min = *std::min_element(e.begin(), e.end());
    fila.Median = Mediana(e);
    if (DtmNmTupex->CdsTerceros->RecordCount() != Filas) State.SkipWithError("filas inesperadas");
    State.SetItemsProcessed(State.iterations() * Filas);
}

/// sqlite3 alone stepping the same statement on the server's file, every value read.
void ConsultaDirecta(benchmark::State& State, int Empresa, int Filas) {
    sqlite3* db = benchratio::OpenSqliteReadOnly(Entorno().File);
    const std::string sql = ifacetest::kSqlTerceros.toStdString();
    const std::string ingreso = appserver::ToSqlValue(rtl::Variant(kIngreso)).toString().toStdString();
    for (auto _ : State)
        if (benchratio::StepAll(db, sql.c_str(), {{":PSMCOD_EMPR", Empresa}, {":PDTFEC_INGR", 0, ingreso.c_str()}}) !=
            Filas)
            State.SkipWithError("filas inesperadas");
    sqlite3_close(db);
    State.SetItemsProcessed(State.iterations() * Filas);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    for (const auto& [empresa, filas] : kEmpresas) {
        const std::string nombre = "Terceros" + std::to_string(filas);
        benchmark::RegisterBenchmark(nombre.c_str(), Consulta, empresa, filas)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((nombre + "_Raw").c_str(), ConsultaDirecta, empresa, filas)
            ->Unit(benchmark::kMillisecond);
        const std::string n = QLocale(QLocale::English).toString(filas).toStdString();
        benchratio::Compare("Click to the grid's first screen, " + n + " rows", nombre, nombre + "_Raw", 2.0);
        benchratio::TComparison espera;
        espera.What = "Longest UI freeze during that click, " + n + " rows";
        espera.Target = 50;
        espera.Unit = " ms";
        gFilaEspera[empresa] = benchratio::Comparisons().size();
        benchratio::Comparisons().push_back(espera);
    }
    const int rc = benchratio::RunWithRatios(argc, argv, 5);
    host::Application()->FreeComponents();
    return rc;
}
