#pragma once
// Runs the benchmarks and prints, for each Name with a Name_Raw beside it, the ratio of
// their times: the cost over a raw baseline measured in the same run.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

namespace benchratio {

class TRatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> Times;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            Times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

inline int RunWithRatios(int argc, char** argv, double Target = 2.5) {
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatio to the raw baseline (target: within %.1fx)\n", Target);
    for (const auto& [name, t] : reporter.Times) {
        if (name.size() > 4 && name.compare(name.size() - 4, 4, "_Raw") == 0) continue;
        auto raw = reporter.Times.find(name + "_Raw");
        if (raw == reporter.Times.end() || raw->second <= 0) continue;
        std::printf("  %-24s %.2fx\n", name.c_str(), t / raw->second);
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace benchratio
