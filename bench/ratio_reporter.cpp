/*
 * Registers benchmarks with Google Benchmark, runs them and prints each one's speed as a fraction
 * of its baseline's. Registration also adds an entry to a shared list; the reporter collects rates
 * by name during the run, and Finalize joins the two in registration order. Registering must
 * therefore come before runWithRatios, names must be unique, and a baseline must be spelled
 * exactly as it was registered.
 */
#include "bench/ratio_reporter.h"

#include <stdio.h>
#include <unistd.h>

#include <map>
#include <vector>

namespace {
struct Entry {
    std::string name;
    std::string baseline;  // empty for a baseline
    double goal;
};

std::vector<Entry>& entries() {
    static std::vector<Entry> all;
    return all;
}

void registerEntry(const std::string& name, void (*fn)(benchmark::State&, const void*), const void* argument,
                   uint64_t bytes, const std::string& baseline, double goal) {
    entries().push_back(Entry{name, baseline, goal});
    benchmark::RegisterBenchmark(name.c_str(),
                                 [fn, argument, bytes](benchmark::State& state) {
                                     // fn runs the whole timing loop, so the iteration count is
                                     // final only after it returns: 10 iterations of 1000 bytes
                                     // report 10000.
                                     fn(state, argument);
                                     state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

// Console output as usual; keeps the bytes per second of every run, the
// median when the runs are repeated.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal.
    RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // Of the aggregates only the median counts; the mean or the deviation would otherwise
            // overwrite it.
            if (run.run_type == Run::RT_Aggregate && !median)
                continue;
            // A benchmark that called SkipWithError gets no rate from that run, and with no other
            // run no line in the table.
            if (run.error_occurred)
                continue;
            auto rate = run.counters.find("bytes_per_second");
            if (rate == run.counters.end())
                continue;
            // The function name alone matches the registered name; the full run name also carries
            // suffixes such as /real_time.
            const std::string name = run.run_name.function_name;
            // A median replaces single runs; single runs replace each other.
            if (median || medians_.count(name) == 0)
                rates_[name] = rate->second.value;
            if (median)
                medians_[name] = true;
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        printf("\n%-44s %10s %12s %7s %6s\n", "benchmark", "MB/s", "memcpy MB/s", "ratio", "goal");
        for (const Entry& entry : entries()) {
            auto rate = rates_.find(entry.name);
            // Left out by the command line's filter, or failed.
            if (rate == rates_.end())
                continue;
            const double mb = rate->second / 1e6;
            if (entry.baseline.empty()) {
                printf("%-44s %10.0f\n", entry.name.c_str(), mb);
                continue;
            }
            auto base = rates_.find(entry.baseline);
            if (base == rates_.end()) {
                printf("%-44s %10.0f %12s\n", entry.name.c_str(), mb, "(not run)");
                continue;
            }
            // 2000 MB/s against a memcpy of 10000 gives 0.200, which meets a goal of 0.15; a goal
            // of 0 prints no verdict.
            const double ratio = rate->second / base->second;
            printf("%-44s %10.0f %12.0f %7.3f %6.2f %s\n", entry.name.c_str(), mb, base->second / 1e6, ratio,
                   entry.goal,
                   entry.goal <= 0       ? ""
                   : ratio >= entry.goal ? "met"
                                         : "MISSED");
        }
        fflush(stdout);
    }

private:
    std::map<std::string, double> rates_;
    std::map<std::string, bool> medians_;
};
}  // namespace

void registerBaseline(const std::string& name, void (*fn)(benchmark::State&, const void*), const void* argument,
                      uint64_t bytes) {
    // The empty baseline is what makes Finalize print the speed alone.
    registerEntry(name, fn, argument, bytes, std::string(), 0);
}

void registerMeasure(const std::string& name, void (*fn)(benchmark::State&, const void*), const void* argument,
                     uint64_t bytes, const std::string& baseline, double goal) {
    registerEntry(name, fn, argument, bytes, baseline, goal);
}

int runWithRatios(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows, so an argument still left is a mistake.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // A missed goal shows only in the table, not in the exit status.
    return 0;
}
