// The rounding, formatting and day-count operations as payroll loops call them; formatting
// beside the C library writing the same amounts. (The decimal rounding has no plain C
// counterpart doing the same work.)
#include "bench/db/bench_ratio.h"
#include "library/UGnLibre.h"


namespace {

long double Monto(int64_t i) { return 1000.0L + (long double)(i % 100000) * 0.0137L; }

void BM_RedondearVenez(benchmark::State& s) {
    int64_t i = 0;
    for (auto _ : s) benchmark::DoNotOptimize(TDtmGnLibre::RedondearVenez(Monto(i++)));
}
BENCHMARK(BM_RedondearVenez);

void BM_RedondearFloat(benchmark::State& s) {
    int64_t i = 0;
    for (auto _ : s) benchmark::DoNotOptimize(TDtmGnLibre::RedondearFloat(Monto(i++), 2));
}
BENCHMARK(BM_RedondearFloat);

void BM_RedondearValor(benchmark::State& s) {
    int64_t i = 0;
    for (auto _ : s)
        benchmark::DoNotOptimize(TDtmGnLibre::RedondearValor(Monto(i++), 100, trNormal));
}
BENCHMARK(BM_RedondearValor);

void BM_FormatearNumero(benchmark::State& s) {
    int64_t i = 0;
    const QString sep = QStringLiteral(",");
    for (auto _ : s) benchmark::DoNotOptimize(TDtmGnLibre::FormatearNumero(Monto(i++), sep, 2));
}
BENCHMARK(BM_FormatearNumero);

void BM_DiasEntreComercial(benchmark::State& s) {
    const QString c = QStringLiteral("C");
    const rtl::TDateTime a = rtl::EncodeDate(2019, 1, 31);
    int i = 0;
    for (auto _ : s)
        benchmark::DoNotOptimize(TDtmGnLibre::DiasEntre(a, rtl::TDateTime(a.Value + (i++ % 700)), c));
}
BENCHMARK(BM_DiasEntreComercial);

// The C library writing the same amounts with two decimals.
void BM_FormatearNumero_Raw(benchmark::State& s) {
    int64_t i = 0;
    char buf[64];
    for (auto _ : s) {
        benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, "%.2Lf", Monto(i++)));
    }
}
BENCHMARK(BM_FormatearNumero_Raw);

} // namespace

int main(int argc, char** argv) {
    benchratio::Compare("Amount formatted with two decimals", "BM_FormatearNumero", "BM_FormatearNumero_Raw", 3.0);
    return benchratio::RunWithRatios(argc, argv, 5);
}
