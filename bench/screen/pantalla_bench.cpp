// From the query click to the grid's first screen on the process screen, for 1,000 and for
// 50,000 third parties, against sqlite3 stepping the same join on the database file. The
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
#include <QComboBox>
#include <QLocale>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <memory>

namespace {

// Companies 1 and 2 with that many employees, each with one contract since 2021.
constexpr int kEmpresas[][2] = {{1, 1000}, {2, 50000}};
const rtl::TDateTime kIngreso = rtl::EncodeDate(2020, 1, 1);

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
        auto server = Server;
        remote::RegisterServer({QString::fromUtf16(modulo::kDefServerGUIDNet), modulo::kServerNameNet,
                                QString::fromUtf16(modulo::kDefPublicKeyToken), [server] { return server; }});
        VOpLoadDllW(0, u"TCPIP", u"DEMO", u"", u"DEMO", u"demo", u"1", u"", u"18.0;2017-06-01");
        FrmNmTupex->show();
        FrmNmTupex->VSDBQbe1->AskConditions = [](const QList<host::TQbeCondition>&) {
            return std::optional<QList<host::TQbeCondition>>(QList<host::TQbeCondition>{});
        };
        FrmNmTupex->EdtFecProc->setText(rtl::DateToStr(kIngreso));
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

/// The query button pressed, then the grid's visible rows drawn.
void Consulta(benchmark::State& State, int Empresa, int Filas) {
    Entorno();
    ElegirEmpresa(Empresa);
    for (auto _ : State) {
        FrmNmTupex->VSDBQbe1->click();
        benchmark::DoNotOptimize(FrmNmTupex->dbGrdDatos->grab());
    }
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
        benchratio::Compare("Click to the grid's first screen, " + QLocale(QLocale::English).toString(filas).toStdString() +
                                " rows",
                            nombre, nombre + "_Raw", 2.0);
    }
    const int rc = benchratio::RunWithRatios(argc, argv, 5);
    host::Application()->FreeComponents();
    return rc;
}
