// The rounding, formatting and day-count operations as payroll loops call them.
#include "library/UGnLibre.h"

#include <benchmark/benchmark.h>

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

// Baseline: the C library writing the same amounts with two decimals.
void BM_BaseSnprintf(benchmark::State& s) {
    int64_t i = 0;
    char buf[64];
    for (auto _ : s) {
        benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, "%.2Lf", Monto(i++)));
    }
}
BENCHMARK(BM_BaseSnprintf);

} // namespace
