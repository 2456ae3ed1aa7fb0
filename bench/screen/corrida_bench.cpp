// The UI thread during a paced demo run of "Aceptar" (Terceros, the reference server in this
// process, a pause per record sent): the longest stall of the UI thread, as seen by a 5 ms
// timer, and the UI thread's processor time over the run's wall time. Baseline: the same
// worker on the same preview, the UI thread waiting in a bare Qt event loop that the worker's end
// quits (the cheapest responsive wait Qt has). Both interleaved; min and median printed.
#include "tests/screen/servidor.h"

#include "appserver/interface/metodos.h"
#include "host/messagebox.h"
#include "host/tvsdbqbe.h"
#include "host/ugnproce.h"
#include "module/cnmtupex.h"
#include "rtl/convert.h"
#include "rtl/guid.h"
#include "rtl/paths.h"
#include "rtl/settings.h"
#include "screen/DNmTupex.h"
#include "screen/UNmTupex.h"
#include "server/UCrearProceso.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int kPausaMs = 4;

double CpuHiloMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Watches the UI thread while Trabajo runs: the longest gap between two ticks of a 5 ms timer
// beyond its interval, and the UI thread's processor time over the wall time, in percent.
struct TMedida {
    double Estancamiento, Cpu;
};
template <class F>
TMedida Medir(F&& Trabajo) {
    QElapsedTimer reloj, tic;
    double maximo = 0;
    QTimer t;
    t.setTimerType(Qt::PreciseTimer);
    t.setInterval(5);
    QObject::connect(&t, &QTimer::timeout, [&] {
        maximo = std::max(maximo, tic.nsecsElapsed() / 1e6 - 5);
        tic.restart();
    });
    t.start();
    tic.start();
    reloj.start();
    const double cpu0 = CpuHiloMs();
    Trabajo();
    const double cpu = CpuHiloMs() - cpu0, pared = reloj.nsecsElapsed() / 1e6;
    maximo = std::max(maximo, tic.nsecsElapsed() / 1e6 - 5);
    return {maximo, 100 * cpu / pared};
}

struct TEntorno {
    QTemporaryDir Unidad;
    host::TRecordMessages Mensajes;
    TFrmNmTupex* F = nullptr;
    int Registros = 0;
    TEntorno() {
        rtl::SetDriveRoot(Unidad.path());
        QDir().mkpath(Unidad.filePath("varnek/garh/nm/wrk"));
        rtl::FormatSettings().ShortDateFormat = "dd/mm/yyyy";
        rtl::FormatSettings().DateSeparator = '/';
        CargarPantalla();
        F = FrmNmTupex;
        F->VSDBQbe1->AskConditions = [](const QList<host::TQbeCondition>&) {
            return std::optional<QList<host::TQbeCondition>>(QList<host::TQbeCondition>{});
        };
        F->RdgInterfaz->Button(2)->click();
        interfaz::SetPausaPorRegistroMs(kPausaMs);
    }
    void Consultar() {
        F->EdtFecProc->setText("01/01/2014");
        F->VSDBQbe1->click();
        // The rows are read in the background: the run needs all of them.
        while (F->VSDBQbe1->Abriendo()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        Registros = DtmNmTupex->CdsTerceros->RecordCount();
    }
};
TEntorno* gE = nullptr;

std::vector<double> gEst[2], gCpu[2];

void Registrar(int Lado, const TMedida& M) {
    gEst[Lado].push_back(M.Estancamiento);
    gCpu[Lado].push_back(M.Cpu);
}

// One iteration runs both sides, one after the other, on the same preview.
void BM_Corrida(benchmark::State& State) {
    for (auto _ : State) {
        gE->Consultar();
        Registrar(0, Medir([] { gE->F->BitBtnAcepta->click(); }));
        gE->Consultar();
        const rtl::Variant entrada = rtl::VarArrayOf(
            {gInSessionID, rtl::CreateGuidString(), DtmNmTupex->CdsTerceros->SQLText(), gDtFecha});
        Registrar(1, Medir([&] {
            TThLiquidador h(true);
            h.SetDataIn(entrada);
            h.SetIndice(2);
            QEventLoop bucle;
            QObject::connect(&h, &TThread::Finalizado, &bucle, &QEventLoop::quit, Qt::QueuedConnection);
            h.Start();
            bucle.exec();
        }));
    }
    State.counters["registros"] = gE->Registros;
}

BENCHMARK(BM_Corrida)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

double Mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
double Minimo(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    gE = new TEntorno;
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nUI thread during a run of %d records paced at %d ms (targets: stall < 50 ms, CPU < 5%%)\n",
                gE->Registros, kPausaMs);
    const char* lados[] = {"screen run (Aceptar)", "bare event loop     "};
    for (int l = 0; l < 2; ++l)
        std::printf("  %s  longest stall min %.1f ms, median %.1f ms;  UI CPU min %.2f%%, median %.2f%%\n", lados[l],
                    Minimo(gEst[l]), Mediana(gEst[l]), Minimo(gCpu[l]), Mediana(gCpu[l]));
    interfaz::SetPausaPorRegistroMs(-1);
    VOpUnLoadDll();
    delete gE;
    benchmark::Shutdown();
    return 0;
}
