#pragma once
// Runs a benchmark binary's cases with their raw baselines interleaved in one process
// (random interleaving, several repetitions) and prints, for each comparison registered with
// Compare, the min and median ratio of the case to its baseline beside the target. The rows
// are a Markdown table; scripts/bench.sh gathers those of every binary into one table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchratio {

/// One row of the summary: a case against its baseline, or a figure already worked out.
struct TComparison {
    std::string What, Case, Raw;
    double Target = 0;
    double Scale = 1;  // the ratio is divided by it (growth: how many times more rows)
    double Min = 0, Median = 0;  // set directly for figures (Case empty)
    const char* Unit = "x";
};

inline std::vector<TComparison>& Comparisons() {
    static std::vector<TComparison> c;
    return c;
}

/// Registers "What": benchmark Case against benchmark Raw (names as Google Benchmark prints
/// them without the repetition suffix, arguments included: "BM_Open/100000").
inline void Compare(std::string What, std::string Case, std::string Raw, double Target) {
    Comparisons().push_back({std::move(What), std::move(Case), std::move(Raw), Target});
}

/// Registers how the cost per row grows: benchmark Large (Scale times the rows) against
/// benchmark Small; 1 is linear.
inline void Growth(std::string What, std::string Small, std::string Large, double Scale, double Target) {
    TComparison c{std::move(What), std::move(Large), std::move(Small), Target};
    c.Scale = Scale;
    Comparisons().push_back(std::move(c));
}

/// Registers "What": benchmark Case's own time per iteration, in the unit it runs in (named by
/// Unit, as " us"), against a target in that unit.
inline void Absolute(std::string What, std::string Case, double Target, const char* Unit) {
    TComparison c{std::move(What), std::move(Case), std::string(), Target};
    c.Unit = Unit;
    Comparisons().push_back(std::move(c));
}

/// Registers a figure measured outside the timed cases (a memory ratio, a growth factor).
inline void Figure(std::string What, double Value, double Target) {
    TComparison c;
    c.What = std::move(What);
    c.Target = Target;
    c.Min = c.Median = Value;
    Comparisons().push_back(std::move(c));
}

/// Keeps the time per iteration of every repetition of every case.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::vector<double>> Times;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            std::string name = r.run_name.function_name;
            if (!r.run_name.args.empty()) name += "/" + r.run_name.args;
            Times[name].push_back(r.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }
    bool Stats(const std::string& Name, double& Min, double& Median) const {
        const auto it = Times.find(Name);
        if (it == Times.end() || it->second.empty()) return false;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        Min = v.front();
        Median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
        return Min > 0;
    }
};

/// Prints the summary rows: "| what | min | median | target |".
inline void PrintTable(const TRatioReporter& R) {
    std::printf("\n| What | Min | Median | Target |\n|---|---|---|---|\n");
    for (const TComparison& c : Comparisons()) {
        double min = c.Min, median = c.Median;
        if (!c.Case.empty()) {
            double cmin, cmed, rmin = 1, rmed = 1;
            if (!R.Stats(c.Case, cmin, cmed) || (!c.Raw.empty() && !R.Stats(c.Raw, rmin, rmed))) continue;
            min = cmin / rmin / c.Scale;
            median = cmed / rmed / c.Scale;
        }
        std::printf("| %s | %.2f%s | %.2f%s | ≤ %.2g%s%s |\n", c.What.c_str(), min, c.Unit, median, c.Unit,
                    c.Target, c.Unit, median <= c.Target ? "" : " (missed)");
    }
    std::fflush(stdout);
}

/// Runs the registered benchmarks interleaved, Repetitions times unless the command line
/// says otherwise, and prints the summary table.
inline int RunWithRatios(int argc, char** argv, int Repetitions = 7) {
    std::vector<char*> args(argv, argv + argc);
    std::string reps = "--benchmark_repetitions=" + std::to_string(Repetitions);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    bool given = false;
    for (int i = 1; i < argc; ++i)
        given = given || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    if (!given) args.insert(args.begin() + 1, reps.data());
    args.insert(args.begin() + 1, interleave.data());
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintTable(reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace benchratio
